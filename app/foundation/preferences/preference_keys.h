/*
 * Holds the names under which the getters and writers of the service find their values in the JSON
 * file. The texts are the file format: after changing one, a value saved under the old name reads
 * as absent and its default applies, unless a migration moves it.
 */
#pragma once
// Every key of the preferences store. No other key is ever written.

namespace gp::prefkeys {

inline constexpr const char* alias = "alias";
inline constexpr const char* port = "port";
inline constexpr const char* multicastScan = "multicast_scan";
inline constexpr const char* mdnsScan = "mdns_scan";
inline constexpr const char* multicastGroup = "multicast_group";
// Separate from "port", and removed rather than set to a default when no port is chosen.
inline constexpr const char* multicastPort = "multicast_port";
inline constexpr const char* fullNetScan = "full_net_scan";
inline constexpr const char* scanIpRange = "scan_ip_range";
inline constexpr const char* themeMode = "theme_mode";
// An integer with the colour as ARGB in its low 32 bits.
inline constexpr const char* primaryColor = "primary_color";
inline constexpr const char* locale = "locale";
inline constexpr const char* captureMode = "capture_mode";
inline constexpr const char* galleryZoom = "gallery_zoom";
inline constexpr const char* autostart = "autostart";
inline constexpr const char* closeToTray = "close_to_tray";
inline constexpr const char* saveRemoteCaptures = "save_remote_captures";
inline constexpr const char* previewCaptures = "preview_captures";
inline constexpr const char* includeCursor = "include_cursor";
inline constexpr const char* blockUnpaired = "block_unpaired";
inline constexpr const char* hideUnpaired = "hide_unpaired";
// A bit set kept as one signed 64-bit integer, not a list.
inline constexpr const char* hideDeviceTypes = "hide_device_types";
inline constexpr const char* welcomeCompleted = "welcome_completed";
inline constexpr const char* version = "version";
inline constexpr const char* windowDimensions = "window_dimensions";
// This and the next three are the legacy form of "window_dimensions", kept as separate numbers.
inline constexpr const char* windowPosX = "window_pos_x";
inline constexpr const char* windowPosY = "window_pos_y";
inline constexpr const char* windowWidth = "window_width";
inline constexpr const char* windowHeight = "window_height";
// Only a store written by an earlier version holds "key"; it is moved to the credential store.
inline constexpr const char* key = "key";
inline constexpr const char* cert = "cert";
inline constexpr const char* fingerprint = "fingerprint";
inline constexpr const char* devices = "devices";
inline constexpr const char* galleryItems = "gallery_items";

} // namespace gp::prefkeys

#pragma once
// Which renderer draws the main window. On an X server that offers no direct rendering (no DRI3
// or DRI2: a virtual or remote display) every OpenGL context would be Mesa's software
// rasteriser, which maps its whole shader compiler and starts a thread per core for a window
// that Qt Quick's own software renderer draws with far less; hardware OpenGL stays the choice
// everywhere else.

namespace gp::host {

// Whether the toolkit's X server lets clients render on the graphics hardware; false off the
// xcb platform.
bool xServerOffersDirectRendering();

// Picks Qt Quick's software renderer where OpenGL would run on the processor anyway (no direct
// rendering, or LIBGL_ALWAYS_SOFTWARE), unless the user chose a backend (QT_QUICK_BACKEND,
// QSG_RHI_BACKEND). Must run after the application object and before the first Qt Quick window
// exists. Returns whether it chose the software renderer.
bool chooseSceneGraphBackend();

} // namespace gp::host

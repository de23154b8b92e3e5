#pragma once
// The "Quick Options" sheet's two switches, each stored as soon as it changes.

#include <QObject>

namespace gp {

class SettingsNotifier;

class CaptureOptionsViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool includeCursor READ includeCursor NOTIFY changed FINAL)
    Q_PROPERTY(bool previewCaptures READ previewCaptures NOTIFY changed FINAL)

public:
    // The notifier outlives the view model.
    explicit CaptureOptionsViewModel(SettingsNotifier& settings, QObject* parent = nullptr);

    bool includeCursor() const;
    bool previewCaptures() const;
    Q_INVOKABLE void setIncludeCursor(bool on);
    Q_INVOKABLE void setPreviewCaptures(bool on);

signals:
    void changed();

private:
    SettingsNotifier& m_settings;
};

} // namespace gp

#pragma once
// Starting the app when the user logs in.

namespace gp::host {

class LoginItem {
public:
    virtual ~LoginItem() = default;
    virtual bool isEnabled() = 0;
    virtual void setEnabled(bool enabled) = 0;
};

} // namespace gp::host

// Window system commands that the screens send to their own window.
#pragma once

class PlatformWindowsSYSCOMMAND {
public:
    constexpr explicit PlatformWindowsSYSCOMMAND(int code) : _code(code) {}

    constexpr int code() const { return _code; }
    /// Hands the command to the host for this instance's window (not waited for).
    void send() const;

    static const PlatformWindowsSYSCOMMAND minimize; // SC_MINIMIZE
    static const PlatformWindowsSYSCOMMAND maximize; // SC_MAXIMIZE
    static const PlatformWindowsSYSCOMMAND close;    // SC_CLOSE
    static const PlatformWindowsSYSCOMMAND restore;  // SC_RESTORE

private:
    int _code;
};

inline constexpr PlatformWindowsSYSCOMMAND PlatformWindowsSYSCOMMAND::minimize{61472};
inline constexpr PlatformWindowsSYSCOMMAND PlatformWindowsSYSCOMMAND::maximize{61488};
inline constexpr PlatformWindowsSYSCOMMAND PlatformWindowsSYSCOMMAND::close{61536};
inline constexpr PlatformWindowsSYSCOMMAND PlatformWindowsSYSCOMMAND::restore{61728};

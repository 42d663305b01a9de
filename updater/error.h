#pragma once

#include <string>
#include <utility>

// An error value: empty on success. A function that can fail returns it beside its result,
// and the caller tests it before it uses the result. The text says what failed, on what and
// with which code, for whoever debugs; the user only ever sees a fixed status text.
// A call whose error is dropped does not compile; drop one only with (void) and a reason.
class [[nodiscard]] Error {
public:
    Error() = default;
    explicit Error(std::string text, unsigned long code = 0) : text_(std::move(text)), code_(code) {}

    // True when something failed.
    explicit operator bool() const noexcept { return !text_.empty(); }

    const std::string& text() const noexcept { return text_; }
    // The Windows error code, or 0 for a failure found before Windows was asked.
    unsigned long code() const noexcept { return code_; }

private:
    std::string text_;
    unsigned long code_ = 0;
};

// "<what> <on>: error <code>", the form every failed Windows call reports.
inline Error windowsError(const std::string& what, const std::string& on, unsigned long code) {
    return Error(what + " " + on + ": error " + std::to_string(code), code);
}

#pragma once

#include <QString>

#include <utility>
#include <variant>

// The outcome of a core operation that can fail. A failure carries one
// sentence the page can show as it is ("the file holds no image", "the
// programmer did not answer command 0x21 at offset 96"); the page adds what it
// was doing, core does not know the window's words for that. Older code returns
// family result codes or a struct with an `error` string; new code returns this.
struct Failure {
    QString message;
};

template <class T = void>
class Result {
public:
    Result(T value) : m_state(std::move(value)) {}  // NOLINT: a value is a success
    Result(Failure failure) : m_state(std::move(failure)) {}
    static Result fail(QString message) { return Result(Failure{std::move(message)}); }

    bool ok() const { return std::holds_alternative<T>(m_state); }
    explicit operator bool() const { return ok(); }
    const T& value() const { return std::get<T>(m_state); }
    T& value() { return std::get<T>(m_state); }
    // Empty on success.
    QString error() const { return ok() ? QString() : std::get<Failure>(m_state).message; }

private:
    std::variant<T, Failure> m_state;
};

template <>
class Result<void> {
public:
    Result() = default;
    Result(Failure failure) : m_error(std::move(failure.message)), m_failed(true) {}
    static Result fail(QString message) { return Result(Failure{std::move(message)}); }

    bool ok() const { return !m_failed; }
    explicit operator bool() const { return ok(); }
    QString error() const { return m_error; }

private:
    QString m_error;
    bool m_failed = false;
};

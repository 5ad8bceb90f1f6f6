#pragma once

#include <exception>
#include <string>

/// A failure of a shared file or its mapping. Failures of locks and queues are std::runtime_error.
class InterProcessException : public std::exception
{
public:
    explicit InterProcessException(std::string message) : message_(std::move(message)) {}
    char const* what() const noexcept override { return message_.c_str(); }

private:
    std::string message_;
};

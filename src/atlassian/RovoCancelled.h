#pragma once

#include <exception>
#include <stop_token>

// The end of a sign-in step whose caller asked it to stop. It is no failure
// for the user to read: screens drop it silently.
class RovoCancelled : public std::exception
{
public:
    const char* what() const noexcept override { return "cancelled"; }
    // Ends the current step when a stop has been asked for.
    static void check(const std::stop_token& stop)
    {
        if (stop.stop_requested())
            throw RovoCancelled();
    }
};

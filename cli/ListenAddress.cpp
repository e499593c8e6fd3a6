/*
 * Checks the text of a listening address step by step and returns the reason for the first rule it
 * breaks, or an empty string. It only parses: no name is looked up and no socket is opened.
 */
#include "cli/ListenAddress.h"

#include <arpa/inet.h>

namespace cli
{
    juce::String listenRefusal (const juce::String& text)
    {
        const auto shown = "\"" + text + "\"";
        const juce::String example = " (for example 127.0.0.1:8765, 0.0.0.0:8765 or [::1]:8765)";
        if (text.containsChar (','))
            return "takes one address and port, not a list: " + shown;
        if (! text.containsChar (':'))
            return "takes ADDR:PORT" + example + ", not " + shown;

        const bool bracketed = text.startsWithChar ('[');
        if (bracketed && ! text.contains ("]:"))
            return "takes an IPv6 address in brackets followed by :PORT" + example + ", not " + shown;
        // "[::1]:8765" gives the address ::1 and the port 8765. Without brackets the last colon
        // divides, so "::1:8765" gives the same two parts and is refused further down for its
        // missing brackets.
        const auto address = bracketed ? text.substring (1).upToFirstOccurrenceOf ("]:", false, false)
                                       : text.upToLastOccurrenceOf (":", false, false);
        const auto port = bracketed ? text.fromFirstOccurrenceOf ("]:", false, false) : text.fromLastOccurrenceOf (":", false, false);

        // The length is tested before the value, so getIntValue sees at most 99999 and cannot
        // overflow. Refusing a leading zero rules out port 0 as well as "08765".
        if (port.isEmpty() || ! port.containsOnly ("0123456789") || port.startsWithChar ('0') || port.length() > 5
            || port.getIntValue() > 65535)
            return "takes a port from 1 to 65535 after the address, not " + shown;

        // Room for an IPv6 address, the larger of the two; only inet_pton's verdict is used.
        unsigned char bytes[16];
        if (bracketed)
        {
            if (inet_pton (AF_INET6, address.toRawUTF8(), bytes) != 1)
                return "takes an IPv6 address in the brackets, not " + shown;
        }
        else if (address.containsChar (':'))
        {
            return "takes an IPv6 address in brackets ([::1]:8765), not " + shown;
        }
        else if (inet_pton (AF_INET, address.toRawUTF8(), bytes) != 1)
        {
            return "takes an IPv4 address as four numbers (a host name is not looked up), not " + shown;
        }
        return {};
    }
}

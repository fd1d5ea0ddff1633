// An output stream that takes no character: the first write to it fails and
// throws std::ios_base::failure (badbit is among its exceptions), as a host's
// output does when what it writes to is gone. For the tests of what a program
// does with a failure that escapes a command.
//
//   testsupport::RefusingStream out;
//   EXPECT_EQ(host.Run({"--help"}), 1);
//
// Header-only.
#pragma once

#include <ios>
#include <ostream>
#include <streambuf>

namespace testsupport {

class RefusingStream : public std::ostream {
public:
    RefusingStream() : std::ostream(&m_refusing) { exceptions(std::ios::badbit); }
    RefusingStream(const RefusingStream&) = delete;
    RefusingStream& operator=(const RefusingStream&) = delete;

private:
    struct Refusing : std::streambuf {};  // overflow takes no character
    Refusing m_refusing;
};

}  // namespace testsupport

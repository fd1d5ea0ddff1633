// The threads library (Etc1001204): thread adoption.
//
// A thread that the library did not start must be adopted before it uses the
// library: JTCAdoptCurrentThread makes the calling thread known to the library
// from its construction to its destruction. Adoptions nest on one thread; the
// thread stays adopted until the outermost one ends.
#pragma once

namespace Etc1001204 {

class JTCThread {
public:
    // True while the calling thread is adopted.
    static bool isAdopted();
};

class JTCAdoptCurrentThread {
public:
    JTCAdoptCurrentThread();
    ~JTCAdoptCurrentThread();
    JTCAdoptCurrentThread(const JTCAdoptCurrentThread&) = delete;
    JTCAdoptCurrentThread& operator=(const JTCAdoptCurrentThread&) = delete;
};

}  // namespace Etc1001204

/*
 * Counts, per thread, the live JTCAdoptCurrentThread objects; a thread is adopted while at least
 * one exists.
 */
#include "jtc/JTCThread.h"

#include <cstddef>

namespace Etc1001204 {
namespace {
thread_local std::size_t t_adoptions = 0;
}

bool JTCThread::isAdopted() { return t_adoptions > 0; }

JTCAdoptCurrentThread::JTCAdoptCurrentThread() { ++t_adoptions; }

JTCAdoptCurrentThread::~JTCAdoptCurrentThread() { --t_adoptions; }

}  // namespace Etc1001204

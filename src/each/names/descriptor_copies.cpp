/*
 * Holds one process-wide mutex, constructed on first use, even by concurrent callers.
 */
#include "descriptor_copies.h"

std::mutex &descriptor_copy_mutex() {
  static std::mutex mutex;
  return mutex;
}

/*
 * Calls RestrictLibrarySearch first, then returns entry's status for the wrapped arguments.
 */
#include "internal/winsys/process.h"
#include "main/entry.h"

int main(int argc, char** argv) {
  ostriva::winsys::RestrictLibrarySearch();
  return ostriva::entry(ostriva::winsys::Args(argc, argv));
}

#include "internal/winsys/process.h"
#include "main/entry.h"

int main(int argc, char** argv) { return ostriva::entry(ostriva::winsys::Args(argc, argv)); }

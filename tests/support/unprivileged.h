// Test cases that need file permissions to hold, run as an ordinary user also where the tests run as
// root (CI does): root reads and writes whatever the modes say, so there such a case would prove nothing.
//
//  [x] QUILTEST_RUN_UNPRIVILEGED()  first statement of a test body. Not root: the body runs here.
//                                   Root: the same test runs in a copy of this executable as "nobody"
//                                   (uid and gid 65534 when the name is unknown), its outcome is
//                                   reported here, and the body returns. A child that skipped, ran no
//                                   test or could not drop root fails the case: it never passes unrun.
//
// The child gets a fresh folder of its own as TMPDIR, HOME and working folder; the environment passes
// through except GoogleTest's own variables, and a sanitizer's suppressions file is copied where the
// child can read it. Requires: a temporary folder the user can reach and execute from.
//
// Usage:
//   TEST(Files, ReadOnlyFolder) {
//       QUILTEST_RUN_UNPRIVILEGED();
//       ...chmod 0555, expect the write to fail...
//   }
#pragma once

namespace quiltest {

// True when the running test was run in an unprivileged child and its outcome reported (failures at
// `file`:`line`): the caller returns. False when this process is no root and the caller runs the test.
bool ranUnprivileged(const char* file, int line);

} // namespace quiltest

#define QUILTEST_RUN_UNPRIVILEGED()                                                                          \
    if (::quiltest::ranUnprivileged(__FILE__, __LINE__)) return

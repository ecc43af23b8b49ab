#pragma once

namespace vesko::test {

/// Gives this test run a temporary folder of its own (TMPDIR), removed at exit, and removes
/// those left by runs that were killed. Inside a test desktop, whose temporary folder is its
/// own already, it does nothing.
void takeRunTemporaryFolder();

} // namespace vesko::test

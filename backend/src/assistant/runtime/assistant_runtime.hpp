#pragma once
// Saved assistant jobs.
namespace assistant_runtime {

// Picks up the jobs an earlier run left running. Saved jobs are not in this build yet, so there are none.
void resume_after_restart();

}  // namespace assistant_runtime

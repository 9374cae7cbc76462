#pragma once

// Windows only: whether this process runs with an administrator's full token (after a UAC
// prompt, or from an elevated console), which decides where its hosts versions go and
// what an access refusal means.
bool process_is_elevated();

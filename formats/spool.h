// A spool: one folder per run under a shared folder, so that callers served
// at the same time never write into each other's files.
#pragma once

#include <string>

namespace formats {

// Checks that dir is a folder this process may create folders in. On
// failure returns false with the reason in error.
bool check_spool(const std::string& dir, std::string& error);

// From now on the first save makes a folder of its own under dir and saves
// there (and every later save of the run goes to the same folder).
void use_spool(const std::string& dir);

// Called once the run's folder is made and entered, with its path: the one
// point where the command line learns it (to confine the run to it).
void on_spool_folder(void (*made)(const std::string& path));

// Makes the run's folder and enters it, once, if a spool is in use.
// Returns 0 or the error number; a failed attempt is tried again at the next
// save.
int enter_spool_folder();

// A name for a run's folder made at the UTC time t: it sorts by time, and
// the random part keeps runs started in the same second apart.
std::string spool_folder_name(long long unix_seconds, unsigned long long random);

}  // namespace formats

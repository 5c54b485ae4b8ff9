// Preloaded by bench/run.sh into one extra run of cindral-cli, to show what safe writing costs:
// every request to make written data durable succeeds at once without doing anything.
// Never for real use: a crash after such a run can leave empty or partial outputs.
#include <fcntl.h>
#include <unistd.h>

extern "C" {
int fsync(int) { return 0; }
int fdatasync(int) { return 0; }
int sync_file_range(int, off64_t, off64_t, unsigned int) { return 0; }
}

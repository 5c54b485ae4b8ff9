#pragma once

#include <QByteArray>

// What a file carries besides its content and mode: POSIX ACLs and extended attributes.
namespace cindral::platform {

// Gives the file open in `to` the POSIX ACLs and extended attributes of the file open in `from`,
// in every namespace the process may set: user.*, system.posix_acl_access and _default,
// security.* where permitted, trusted.* as root. An ACL `to` got from its folder but `from` has
// not is removed, so that both allow the same. A file system without attributes or ACLs (on
// either side) is skipped, as are security.* and trusted.* attributes the process may not set.
// Returns 0, or the error number of a failure that matters, a failed ACL always among them;
// `failedName` then names the attribute. Call it after any chown: a chown drops
// security.capability.
int copyAttributes(int from, int to, QByteArray* failedName = nullptr);

// Whether an attribute name is one of the POSIX ACLs.
bool isAccessRule(const QByteArray& name);

} // namespace cindral::platform

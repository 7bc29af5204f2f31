// Internal to qorvel: the data side (statements on SQLite, cipher, attachments) that the
// control API's reset() calls into.
#pragma once

namespace hostemu::detail {

// Closes the database and opens a fresh in-memory one with an empty COMPCERT.
void reset_data();

}  // namespace hostemu::detail

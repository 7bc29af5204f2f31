// Internal to qorvel: the data side (statements on SQLite, cipher, attachments) that the
// control API's reset() calls into.
#pragma once

namespace hostemu::detail {

// Closes the database and opens a fresh in-memory one with an empty COMPCERT.
void reset_data();
// The cipher's algorithm back to 1 (the key is kept).
void reset_cipher();

}  // namespace hostemu::detail

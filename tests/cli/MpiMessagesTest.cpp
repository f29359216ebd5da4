// The bytes of streamdet-mpi's notes and deals as they travel between ranks: the same on hosts
// of either byte order (each field least significant byte first, two's complement).
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "cli/mpi/MpiMessages.h"

namespace {
using cli::mpi::Deal;
using cli::mpi::DealBytes;
using cli::mpi::Note;
using cli::mpi::NoteBytes;

TEST(MpiMessages, AreLittleEndianWhateverTheHost) {
    const Note note{.kind = Note::kComputed,
                    .block = 0x0102030405060708,
                    .steps = -2,
                    .bytes = 4096,
                    .status = std::numeric_limits<std::int64_t>::min()};
    const NoteBytes noteBytes = {
        0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // kind
        0x08, 0x07, 0x06, 0x05, 0x04, 0x03, 0x02, 0x01,  // block
        0xfe, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff,  // steps
        0x00, 0x10, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // bytes
        0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x80,  // status
    };
    EXPECT_EQ(cli::mpi::Encode(note), noteBytes);
    EXPECT_EQ(cli::mpi::NoteOf(noteBytes), note);

    const Deal deal{.kind = Deal::kWrite,
                    .block = 7,
                    .offset = 0x00000123456789ab,
                    .status = std::numeric_limits<std::int64_t>::max()};
    const DealBytes dealBytes = {
        0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // kind
        0x07, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00,  // block
        0xab, 0x89, 0x67, 0x45, 0x23, 0x01, 0x00, 0x00,  // offset
        0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x7f,  // status
    };
    EXPECT_EQ(cli::mpi::Encode(deal), dealBytes);
    EXPECT_EQ(cli::mpi::DealOf(dealBytes), deal);
}
}  // namespace

#pragma once
// What a rank tells rank 0 (a note) and what rank 0 tells a rank (a deal), and their bytes as
// they travel: every field a 64-bit two's-complement integer, least significant byte first,
// whatever the host's byte order, so that ranks on machines of other byte orders (a cluster
// of x86-64 and s390x hosts) read each other's messages.
#include <array>
#include <cstddef>
#include <cstdint>

namespace cli::mpi {
// What a rank tells rank 0.
struct Note {
    enum Kind : std::int64_t { kComputed = 1, kFailed, kFinal, kAlive };
    std::int64_t kind = 0;
    std::int64_t block = 0;   // kComputed: the block
    std::int64_t steps = 0;   // and its steps
    std::int64_t bytes = 0;   // and the bytes of their printed lines (which follow, to stdout)
    std::int64_t status = 0;  // kFailed: the exit status the job ends with (its words follow)
    bool operator==(const Note&) const = default;
};

// What rank 0 tells a rank.
struct Deal {
    enum Kind : std::int64_t { kTake = 1, kWrite, kEnd, kAlive, kForget };
    std::int64_t kind = 0;
    // kTake: the block to compute; kWrite: the block to write; kForget: a block whose lines
    // another rank's copy gave first
    std::int64_t block = 0;
    std::int64_t offset = 0;  // kWrite: where in --output
    std::int64_t status = 0;  // kEnd: the job's exit status
    bool operator==(const Deal&) const = default;
};

// A message of `Fields` 64-bit fields as it travels.
template <std::size_t Fields>
using MessageBytes = std::array<unsigned char, 8 * Fields>;
using NoteBytes = MessageBytes<5>;
using DealBytes = MessageBytes<4>;

namespace messages {
template <std::size_t Fields>
MessageBytes<Fields> Spelt(const std::array<std::int64_t, Fields>& fields) {
    MessageBytes<Fields> bytes{};
    for (std::size_t f = 0; f < Fields; ++f) {
        const auto value = static_cast<std::uint64_t>(fields[f]);
        for (std::size_t b = 0; b < 8; ++b)
            bytes[8 * f + b] = static_cast<unsigned char>(value >> (8 * b));
    }
    return bytes;
}

template <std::size_t Fields>
std::array<std::int64_t, Fields> Read(const MessageBytes<Fields>& bytes) {
    std::array<std::int64_t, Fields> fields{};
    for (std::size_t f = 0; f < Fields; ++f) {
        std::uint64_t value = 0;
        for (std::size_t b = 0; b < 8; ++b)
            value |= static_cast<std::uint64_t>(bytes[8 * f + b]) << (8 * b);
        fields[f] = static_cast<std::int64_t>(value);
    }
    return fields;
}
}  // namespace messages

inline NoteBytes Encode(const Note& note) {
    return messages::Spelt<5>({note.kind, note.block, note.steps, note.bytes, note.status});
}
inline DealBytes Encode(const Deal& deal) {
    return messages::Spelt<4>({deal.kind, deal.block, deal.offset, deal.status});
}
inline Note NoteOf(const NoteBytes& bytes) {
    const auto f = messages::Read<5>(bytes);
    return {.kind = f[0], .block = f[1], .steps = f[2], .bytes = f[3], .status = f[4]};
}
inline Deal DealOf(const DealBytes& bytes) {
    const auto f = messages::Read<4>(bytes);
    return {.kind = f[0], .block = f[1], .offset = f[2], .status = f[3]};
}
}  // namespace cli::mpi

// String values in the string space.
//
// Every value in use occupies a piece: 2 bytes naming its slot (slot * 2, an
// even number), then its bytes, padded to an even length. A free piece starts
// with its size plus 1 (an odd number). A slot's descriptor points back at the
// value's bytes; a piece whose slot does not point back means a damaged space.
#include "runtime/string_value.h"

#include <bit>

#include "platform/machine.h"
#include "platform/rules/dos_name.h"
#include "runtime/run_end.h"

namespace runtime {
namespace {

StringSpace space;

// The free pieces of 4 bytes or more, the ones that can hold a value, form a
// list in address order: each names the next in its bytes 2 and 3. Freeing
// a piece joins it with its free neighbours, so the list has no two pieces
// side by side. The small pieces at the start of the list, which values of
// lines seldom fit, are passed over by a search for a longer value; any
// change among them, or at the first piece after them, forgets them.
constexpr std::uint16_t kNoPiece = 0xFFFF;
constexpr std::uint16_t kListedSize = 4;
constexpr std::uint16_t kSmallPiece = 64;

constexpr std::uint16_t kHeaderSize = 2;
constexpr std::uint16_t kBlockAlignment = alignof(std::max_align_t);

struct Bytes {
  const std::uint8_t* data;
  std::uint16_t length;
};

constexpr StringValue kEmpty{0, 0, nullptr};

// --- Pieces ------------------------------------------------------------------

// Headers, and the words of the byte work below, are read as the machine
// keeps words: little-endian.
static_assert(std::endian::native == std::endian::little);

std::uint16_t read_header(std::uint16_t offset) {
  std::uint16_t header;
  __builtin_memcpy(&header, space.area + offset, sizeof header);
  return header;
}

void write_header(std::uint16_t offset, std::uint16_t header) {
  __builtin_memcpy(space.area + offset, &header, sizeof header);
}

std::uint16_t piece_size_for(std::uint16_t length) {
  return static_cast<std::uint16_t>(kHeaderSize + length + (length & 1));
}

[[noreturn]] void corrupt() {
  raise_fatal(FatalCondition::kStringSpaceCorrupt);
}

bool is_free_piece(std::uint16_t offset) {
  return (read_header(offset) & 1) != 0;
}

// The size of the piece at `offset`, checked: a value's slot must point back.
std::uint16_t piece_size(std::uint16_t offset) {
  const std::uint16_t header = read_header(offset);
  std::uint16_t size = static_cast<std::uint16_t>(header & ~1u);
  if ((header & 1) == 0) {
    const std::uint16_t slot = header >> 1;
    if (slot == 0 || slot >= kSlotCount) corrupt();
    const StringDescriptor& owner = space.descriptors[slot];
    if (owner.length == 0 || owner.offset != offset + kHeaderSize) corrupt();
    size = piece_size_for(owner.length);
  }
  if (size < kHeaderSize || size > space.end - offset) corrupt();
  return size;
}

std::uint16_t free_size(std::uint16_t offset) {
  return static_cast<std::uint16_t>(read_header(offset) & ~1u);
}

// The listed free piece after `offset`; a link that does not lead on up the
// space means a damaged space.
std::uint16_t next_listed(std::uint16_t offset) {
  const std::uint16_t next = read_header(offset + kHeaderSize);
  if (next <= offset || (next != kNoPiece && next >= space.end)) corrupt();
  return next;
}

void link_listed(std::uint16_t before, std::uint16_t next) {
  if (before == kNoPiece) {
    space.free_list.first = next;
  } else {
    write_header(before + kHeaderSize, next);
  }
}

// Makes the bytes at `offset` one free piece, listed between `before` and
// `next` when it can hold a value.
void make_free_piece(std::uint16_t before, std::uint16_t offset, std::uint16_t size,
                     std::uint16_t next) {
  write_header(offset, size | 1u);
  if (size < kListedSize) return link_listed(before, next);
  write_header(offset + kHeaderSize, next);
  link_listed(before, offset);
}

// The listed pieces around `offset`: the last two before it and the first
// after it.
struct Neighbours {
  std::uint16_t before_previous;
  std::uint16_t previous;
  std::uint16_t next;
};

void forget_small_pieces() {
  space.free_list.after_small = space.free_list.first;
  space.free_list.last_small = kNoPiece;
  space.free_list.largest_small = 0;
}

// Whether a change of the list at `offset` is among the small pieces or at
// the first piece after them.
bool among_small_pieces(std::uint16_t offset) {
  return offset <= space.free_list.after_small;
}

Neighbours listed_around(std::uint16_t offset) {
  Neighbours around{kNoPiece, kNoPiece, space.free_list.first};
  if (offset > space.free_list.after_small)
    around = {kNoPiece, space.free_list.last_small, space.free_list.after_small};
  while (around.next < offset) {
    around.before_previous = around.previous;
    around.previous = around.next;
    around.next = next_listed(around.next);
  }
  return around;
}

// The piece joins the free pieces on either side; a run that reaches the end
// of the pieces becomes spare room.
void free_piece(std::uint16_t offset, std::uint16_t size) {
  Neighbours around = listed_around(offset);
  while (offset + size < space.end && is_free_piece(static_cast<std::uint16_t>(offset + size))) {
    const auto after = static_cast<std::uint16_t>(offset + size);
    if (after == around.next) around.next = next_listed(after);
    size = static_cast<std::uint16_t>(size + free_size(after));
  }
  if (around.previous != kNoPiece && around.previous + free_size(around.previous) == offset) {
    size = static_cast<std::uint16_t>(size + free_size(around.previous));
    offset = around.previous;
    around.previous = around.before_previous;
  }
  if (offset + size == space.end) {
    space.end = offset;
    link_listed(around.previous, kNoPiece);
  } else {
    make_free_piece(around.previous, offset, size, around.next);
  }
  if (among_small_pieces(offset)) forget_small_pieces();
}

// A search that began after the small pieces passes a small one right after
// them: it is one of them from now on.
void pass_small_piece(std::uint16_t offset, std::uint16_t size, std::uint16_t next) {
  space.free_list.last_small = offset;
  space.free_list.after_small = next;
  if (size > space.free_list.largest_small) space.free_list.largest_small = size;
}

// The value takes the start of the piece; the rest stays free. Taken from the
// first piece after the small ones, what follows them is what is left.
void take_listed_piece(std::uint16_t before, std::uint16_t offset, std::uint16_t size) {
  const std::uint16_t run = free_size(offset);
  const std::uint16_t next = next_listed(offset);
  const auto rest = static_cast<std::uint16_t>(offset + size);
  const bool rest_listed = run - size >= kListedSize;
  if (run > size) {
    make_free_piece(before, rest, static_cast<std::uint16_t>(run - size), next);
  } else {
    link_listed(before, next);
  }
  if (offset == space.free_list.after_small) {
    space.free_list.after_small = rest_listed ? rest : next;
  } else if (among_small_pieces(offset)) {
    forget_small_pieces();
  }
}

// The first listed free piece that fits; the value takes its start.
bool find_free_piece(std::uint16_t size, std::uint16_t& found) {
  const bool after_small = size > space.free_list.largest_small;
  std::uint16_t before = after_small ? space.free_list.last_small : kNoPiece;
  std::uint16_t offset = after_small ? space.free_list.after_small : space.free_list.first;
  bool passing_small = after_small;
  while (offset != kNoPiece) {
    const std::uint16_t run = free_size(offset);
    if (run >= size) {
      take_listed_piece(before, offset, size);
      found = offset;
      return true;
    }
    const std::uint16_t next = next_listed(offset);
    passing_small = passing_small && run < kSmallPiece;
    if (passing_small) pass_small_piece(offset, run, next);
    before = offset;
    offset = next;
  }
  return false;
}

bool take_spare_room(std::uint16_t size, std::uint16_t& found) {
  if (space.limit - space.end < size) return false;
  found = space.end;
  space.end = static_cast<std::uint16_t>(space.end + size);
  return true;
}

// Moves every value in use towards the start, in order, updating its slot.
void compact() {
  std::uint16_t target = 0;
  std::uint16_t offset = 0;
  while (offset < space.end) {
    const std::uint16_t size = piece_size(offset);
    if (!is_free_piece(offset)) {
      if (target != offset) __builtin_memmove(space.area + target, space.area + offset, size);
      space.descriptors[read_header(target) >> 1].offset = target + kHeaderSize;
      target = static_cast<std::uint16_t>(target + size);
    }
    offset = static_cast<std::uint16_t>(offset + size);
  }
  space.end = target;
  space.free_list = {kNoPiece, kNoPiece, kNoPiece, 0};
}

// Room for a piece: free pieces, joined neighbours, spare room, compaction.
std::uint16_t find_space(std::uint16_t size) {
  std::uint16_t found = 0;
  if (find_free_piece(size, found) || take_spare_room(size, found)) return found;
  compact();
  if (take_spare_room(size, found)) return found;
  raise_error(error::kOutOfStringSpace);
}

// An empty value's bytes may be null: nothing is copied then.
void copy_bytes(std::uint8_t* to, const std::uint8_t* from, std::uint16_t length) {
  if (length != 0) __builtin_memcpy(to, from, length);
}

// --- Slots -------------------------------------------------------------------

bool is_temporary(std::uint16_t slot) {
  return slot >= kFirstTemporarySlot;
}

Bytes bytes_in(StringValue value) {
  if (value.slot == 0) return {value.bytes, value.length};
  const StringDescriptor& descriptor = space.descriptors[value.slot];
  return {space.area + descriptor.offset, descriptor.length};
}

std::uint8_t* writable_bytes(std::uint16_t slot) {
  return space.area + space.descriptors[slot].offset;
}

void free_slot(std::uint16_t slot) {
  StringDescriptor& descriptor = space.descriptors[slot];
  if (descriptor.length == 0) return;
  const auto header = static_cast<std::uint16_t>(descriptor.offset - kHeaderSize);
  const std::uint16_t size = piece_size_for(descriptor.length);
  free_piece(header, size);
  space.in_use = static_cast<std::uint16_t>(space.in_use - size);
  descriptor = {};
  if (is_temporary(slot)) --space.temporaries;
}

// Frees a temporary operand once the operation has read it.
void consume(StringValue value) {
  if (is_temporary(value.slot)) free_slot(value.slot);
}

void install(std::uint16_t slot, std::uint16_t header, std::uint16_t length,
             const StringVar* owner) {
  write_header(header, static_cast<std::uint16_t>(slot << 1));
  space.descriptors[slot] = {static_cast<std::uint16_t>(header + kHeaderSize), length, owner};
  space.in_use = static_cast<std::uint16_t>(space.in_use + piece_size_for(length));
}

std::uint16_t free_temporary_slot() {
  if (space.temporaries == kMaxTemporaries) raise_error(error::kStringFormulaTooComplex);
  std::uint16_t slot = kFirstTemporarySlot;
  while (space.descriptors[slot].length != 0) ++slot;
  return slot;
}

// A new temporary value of 1 to 32,767 bytes, its bytes not yet filled in.
// Operands may have moved: read them again afterwards.
std::uint16_t new_temporary(std::uint16_t length) {
  const std::uint16_t slot = free_temporary_slot();
  install(slot, find_space(piece_size_for(length)), length, nullptr);
  ++space.temporaries;
  return slot;
}

// The slot of a variable's value; 0 when it holds the empty value.
std::uint16_t slot_of(const StringVar& variable) {
  const std::uint16_t slot = variable.slot;
  if (slot == 0 || slot >= kFirstTemporarySlot) return 0;
  const StringDescriptor& descriptor = space.descriptors[slot];
  return descriptor.owner == &variable && descriptor.length != 0 ? slot : 0;
}

std::uint16_t free_variable_slot() {
  for (std::uint16_t slot = 1; slot < kFirstTemporarySlot; ++slot) {
    if (space.descriptors[slot].length == 0) return slot;
  }
  raise_error(error::kOutOfStringSpace);
}

// A temporary copy of a constant or a variable's value (read where it is
// after the search for space).
StringValue copy_to_temporary(StringValue value) {
  const std::uint16_t length = bytes_in(value).length;
  if (length == 0) return kEmpty;
  const std::uint16_t slot = new_temporary(length);
  copy_bytes(writable_bytes(slot), bytes_in(value).data, length);
  return {slot, 0, nullptr};
}

// Gives a temporary value's space to the variable, without a copy.
// `slot` is the target's own (slot_of), 0 when it holds the empty value.
void pass_to(StringVar& target, std::uint16_t slot, std::uint16_t temporary) {
  if (slot != 0) {
    free_slot(slot);
  } else {
    slot = free_variable_slot();
  }
  const StringDescriptor moved = space.descriptors[temporary];
  space.descriptors[temporary] = {};
  --space.temporaries;
  space.in_use = static_cast<std::uint16_t>(space.in_use - piece_size_for(moved.length));
  install(slot, static_cast<std::uint16_t>(moved.offset - kHeaderSize), moved.length, &target);
  target.slot = slot;
}

// Whether the bytes lie in the piece of the slot's value.
bool lies_in_value(Bytes bytes, std::uint16_t slot) {
  const std::uint8_t* const piece = space.area + space.descriptors[slot].offset - kHeaderSize;
  const std::uint8_t* const end = piece + piece_size_for(space.descriptors[slot].length);
  return bytes.data < end && bytes.data + bytes.length > piece;
}

// Gives a variable's value a new length in its own piece, when a new value
// of that length could be made now (the same errors as a copy would meet)
// and the piece can hold it or is topmost: a topmost piece grows into spare
// room, a piece too large gives back its rest. The bytes are not filled in.
bool resize_in_place(std::uint16_t slot, std::uint16_t length) {
  StringDescriptor& descriptor = space.descriptors[slot];
  const auto header = static_cast<std::uint16_t>(descriptor.offset - kHeaderSize);
  const std::uint16_t held = piece_size_for(descriptor.length);
  const std::uint16_t wanted = piece_size_for(length);
  if (space.temporaries == kMaxTemporaries || wanted > space.limit - space.in_use) return false;
  if (header + held == space.end) {
    if (wanted > space.limit - header) return false;
    space.end = static_cast<std::uint16_t>(header + wanted);
  } else if (wanted > held) {
    return false;
  } else if (wanted < held) {
    free_piece(static_cast<std::uint16_t>(header + wanted),
               static_cast<std::uint16_t>(held - wanted));
  }
  space.in_use = static_cast<std::uint16_t>(space.in_use + wanted - held);
  descriptor.length = length;
  return true;
}

// --- Byte work ---------------------------------------------------------------

using Word = std::size_t;
constexpr Word kOnes = ~Word{0} / 0xFF;
constexpr Word kHighBits = kOnes * 0x80;

Word load_word(const std::uint8_t* bytes) {
  Word word;
  __builtin_memcpy(&word, bytes, sizeof word);
  return word;
}

// Each byte from A to Z made small: bytes below 128 whose low seven bits lie
// from 41h to 5Ah get bit 5 set.
Word lower_word(Word word) {
  const Word low_seven = word & ~kHighBits;
  const Word from_a = low_seven + kOnes * (0x80 - 'A');
  const Word past_z = low_seven + kOnes * (0x7F - 'Z');
  const Word capitals = (from_a ^ past_z) & ~word & kHighBits;
  return word | capitals >> 2;
}

std::uint8_t lower_byte(std::uint8_t byte) {
  return static_cast<std::uint8_t>(platform::dos_name::lower(static_cast<char>(byte)));
}

// The letters of code page 437 that have both cases lie from 80h to A5h:
// each byte of that range as folded (the byte itself when it is no capital).
constexpr std::uint8_t kFirstHighCapital = 0x80;
constexpr std::uint8_t kLastHighCapital = 0xA5;

struct LetterPair {
  std::uint8_t capital;
  std::uint8_t small;
};
// Ä ä, Å å, Æ æ, Ç ç, É é, Ñ ñ, Ö ö, Ü ü.
constexpr LetterPair kHighLetterPairs[] = {{0x8E, 0x84}, {0x8F, 0x86}, {0x92, 0x91}, {0x80, 0x87},
                                           {0x90, 0x82}, {0xA5, 0xA4}, {0x99, 0x94}, {0x9A, 0x81}};

struct HighFolding {
  std::uint8_t folded[kLastHighCapital - kFirstHighCapital + 1];
};

constexpr HighFolding make_high_folding() {
  HighFolding folding{};
  for (unsigned byte = kFirstHighCapital; byte <= kLastHighCapital; ++byte) {
    folding.folded[byte - kFirstHighCapital] = static_cast<std::uint8_t>(byte);
  }
  for (const LetterPair& pair : kHighLetterPairs) {
    folding.folded[pair.capital - kFirstHighCapital] = pair.small;
  }
  return folding;
}

constexpr HighFolding kHighFolding = make_high_folding();

std::uint8_t fold_byte(std::uint8_t byte) {
  if (byte < kFirstHighCapital) return lower_byte(byte);
  if (byte <= kLastHighCapital) return kHighFolding.folded[byte - kFirstHighCapital];
  return byte;
}

// A capital's byte as folded: a capital itself is never what a byte folds to.
bool is_capital(std::uint8_t byte) {
  return fold_byte(byte) != byte;
}

// The capital that folds to `small`, or `small` itself when none does.
std::uint8_t capital_of(std::uint8_t small) {
  if (static_cast<std::uint8_t>(small - 'a') < 26) return static_cast<std::uint8_t>(small - 32);
  for (const LetterPair& pair : kHighLetterPairs) {
    if (pair.small == small) return pair.capital;
  }
  return small;
}

// Lower-cases (A to Z) or folds (A to Z and the capitals of code page 437) a
// word at a time; a word with bytes from 128 on is folded byte by byte.
void lower_bytes(std::uint8_t* out, const std::uint8_t* in, std::uint16_t length,
                 bool fold_high_letters) {
  const std::uint8_t* const end = in + length;
  for (; end - in >= static_cast<std::ptrdiff_t>(sizeof(Word)); in += sizeof(Word)) {
    const Word word = load_word(in);
    if (fold_high_letters && (word & kHighBits) != 0) {
      for (std::size_t i = 0; i < sizeof(Word); ++i) out[i] = fold_byte(in[i]);
    } else {
      const Word lowered = lower_word(word);
      __builtin_memcpy(out, &lowered, sizeof lowered);
    }
    out += sizeof(Word);
  }
  for (; in != end; ++in, ++out) *out = fold_high_letters ? fold_byte(*in) : lower_byte(*in);
}

// Whether the bytes, folded, are the folded bytes given.
bool same_folded(const std::uint8_t* bytes, const std::uint8_t* folded, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i) {
    if (fold_byte(bytes[i]) != folded[i]) return false;
  }
  return true;
}

// A high bit at each byte of the word that `pattern` repeats; the lowest one
// is always a true one.
Word equal_bytes(Word word, Word pattern) {
  const Word differ = word ^ pattern;
  return (differ - kOnes) & ~differ & kHighBits;
}

// The first byte in [from, to) that is `one` or `other`, or `to`.
const std::uint8_t* find_either_byte(const std::uint8_t* from, const std::uint8_t* to,
                                     std::uint8_t one, std::uint8_t other) {
  const Word ones = kOnes * one;
  const Word others = kOnes * other;
  for (; to - from >= static_cast<std::ptrdiff_t>(sizeof(Word)); from += sizeof(Word)) {
    const Word word = load_word(from);
    const Word found = equal_bytes(word, ones) | equal_bytes(word, others);
    if (found != 0) return from + std::countr_zero(found) / 8;
  }
  while (from != to && *from != one && *from != other) ++from;
  return from;
}

bool same_bytes(const std::uint8_t* a, const std::uint8_t* b, std::uint16_t length) {
  for (std::uint16_t i = 0; i < length; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

// The first start at which the needle's bytes follow in the haystack, its
// bytes taken exactly or as folded. Candidates are found by the needle's
// first byte (and, folded, the capital that folds to it).
std::uint16_t find_bytes(Bytes haystack, Bytes needle, bool folded) {
  if (haystack.length == 0) return 0;
  if (needle.length == 0) return 1;
  if (needle.length > haystack.length) return 0;
  const std::uint8_t first = needle.data[0];
  // Nothing folds to a capital.
  if (folded && is_capital(first)) return 0;
  const std::uint8_t other = folded ? capital_of(first) : first;
  const std::uint8_t* start = haystack.data;
  const std::uint8_t* const starts_end = start + (haystack.length - needle.length) + 1;
  const auto rest = static_cast<std::uint16_t>(needle.length - 1);
  while ((start = find_either_byte(start, starts_end, first, other)) != starts_end) {
    const bool same = folded ? same_folded(start + 1, needle.data + 1, rest)
                             : same_bytes(start + 1, needle.data + 1, rest);
    if (same) return static_cast<std::uint16_t>(start - haystack.data + 1);
    ++start;
  }
  return 0;
}

// A new value of the same length, lower-cased or folded.
StringValue lowered_copy(StringValue s, bool fold_high_letters) {
  const std::uint16_t bytes = bytes_in(s).length;
  if (bytes == 0) {
    consume(s);
    return kEmpty;
  }
  const std::uint16_t slot = new_temporary(bytes);
  lower_bytes(writable_bytes(slot), bytes_in(s).data, bytes, fold_high_letters);
  consume(s);
  return {slot, 0, nullptr};
}

// --- Blocks ------------------------------------------------------------------

std::uint16_t lowest_block() {
  return space.block_count == 0 ? space.size : space.blocks[space.block_count - 1].offset;
}

void* reuse_block(std::uint16_t size) {
  for (std::uint8_t i = 0; i < space.block_count; ++i) {
    DataBlock& block = space.blocks[i];
    if (!block.in_use && block.size >= size) {
      block.in_use = true;
      return space.area + block.offset;
    }
  }
  return nullptr;
}

// Where a block of `size` bytes fits at the top of the spare room.
bool room_for_block(std::uint16_t size, std::uint16_t& offset) {
  if (space.limit - space.end < size) return false;
  offset = static_cast<std::uint16_t>((space.limit - size) & ~(kBlockAlignment - 1u));
  return offset >= space.end;
}

// A new block below the others, lowering the limit of the string space.
void* new_block(std::uint16_t size) {
  if (space.block_count == kMaxBlocks) return nullptr;
  std::uint16_t offset = 0;
  if (!room_for_block(size, offset)) {
    compact();
    if (!room_for_block(size, offset)) return nullptr;
  }
  space.blocks[space.block_count++] = {offset, size, true};
  space.limit = offset;
  return space.area + offset;
}

}  // namespace

// --- Operands ----------------------------------------------------------------

StringValue literal(std::string_view text) {
  return {0, static_cast<std::uint16_t>(text.size()),
          reinterpret_cast<const std::uint8_t*>(text.data())};
}

StringValue literal(std::span<const std::uint8_t> bytes) {
  return {0, static_cast<std::uint16_t>(bytes.size()), bytes.data()};
}

StringValue value_of(const StringVar& variable) {
  return {slot_of(variable), 0, nullptr};
}

StringValue make_temporary(std::span<const std::uint8_t> bytes) {
  const ServiceCall call{__builtin_return_address(0)};
  if (bytes.size() > kMaxStringLength) raise_error(error::kIllegalFunctionCall);
  return copy_to_temporary(literal(bytes));
}

std::span<const std::uint8_t> bytes_of(StringValue value) {
  const Bytes bytes = bytes_in(value);
  return {bytes.data, bytes.length};
}

std::span<const std::uint8_t> bytes_of(const StringVar& variable) {
  return bytes_of(value_of(variable));
}

void release(StringValue value) {
  consume(value);
}

// --- The seven operations ----------------------------------------------------

void assign(StringVar& target, StringValue value) {
  const ServiceCall call{__builtin_return_address(0)};
  const std::uint16_t current = slot_of(target);
  if (value.slot != 0 && value.slot == current) return;
  if (!is_temporary(value.slot)) {
    // The copy goes into the target's own piece where that can be, unless the
    // bytes are that piece's own, which the resize would overwrite.
    const Bytes bytes = bytes_in(value);
    if (current != 0 && bytes.length != 0 && !lies_in_value(bytes, current) &&
        resize_in_place(current, bytes.length)) {
      return copy_bytes(writable_bytes(current), bytes.data, bytes.length);
    }
    value = copy_to_temporary(value);
  }
  // A temporary value is never empty: the empty value has no slot.
  if (value.slot == 0) {
    free_slot(current);
    target.slot = 0;
    return;
  }
  pass_to(target, current, value.slot);
}

bool equal(StringValue a, StringValue b) {
  const ServiceCall call{__builtin_return_address(0)};
  const Bytes x = bytes_in(a);
  const Bytes y = bytes_in(b);
  const bool same = x.length == y.length && same_bytes(x.data, y.data, x.length);
  consume(a);
  consume(b);
  return same;
}

std::uint16_t length(StringValue s) {
  const ServiceCall call{__builtin_return_address(0)};
  const std::uint16_t bytes = bytes_in(s).length;
  consume(s);
  return bytes;
}

StringValue left(StringValue s, std::int16_t count) {
  const ServiceCall call{__builtin_return_address(0)};
  if (count < 0) raise_error(error::kIllegalFunctionCall);
  const std::uint16_t whole = bytes_in(s).length;
  const auto wanted = static_cast<std::uint16_t>(count);
  const std::uint16_t part = wanted < whole ? wanted : whole;
  if (part == 0) {
    consume(s);
    return kEmpty;
  }
  const std::uint16_t slot = new_temporary(part);
  copy_bytes(writable_bytes(slot), bytes_in(s).data, part);
  consume(s);
  return {slot, 0, nullptr};
}

StringValue join(StringValue a, StringValue b) {
  const ServiceCall call{__builtin_return_address(0)};
  const std::uint32_t total = std::uint32_t{bytes_in(a).length} + bytes_in(b).length;
  if (total > kMaxStringLength) raise_error(error::kIllegalFunctionCall);
  if (total == 0) {
    consume(a);
    consume(b);
    return kEmpty;
  }
  const std::uint16_t slot = new_temporary(static_cast<std::uint16_t>(total));
  const Bytes first = bytes_in(a);
  const Bytes second = bytes_in(b);
  std::uint8_t* out = writable_bytes(slot);
  copy_bytes(out, first.data, first.length);
  copy_bytes(out + first.length, second.data, second.length);
  consume(a);
  consume(b);
  return {slot, 0, nullptr};
}

StringValue lower_case(StringValue s) {
  const ServiceCall call{__builtin_return_address(0)};
  return lowered_copy(s, false);
}

std::uint16_t find(StringValue haystack, StringValue needle) {
  const ServiceCall call{__builtin_return_address(0)};
  const std::uint16_t position = find_bytes(bytes_in(haystack), bytes_in(needle), false);
  consume(haystack);
  consume(needle);
  return position;
}

// --- Without regard to case ----------------------------------------------------

StringValue fold_case(StringValue s) {
  const ServiceCall call{__builtin_return_address(0)};
  return lowered_copy(s, true);
}

std::uint16_t find_folded(StringValue haystack, StringValue folded_needle) {
  const ServiceCall call{__builtin_return_address(0)};
  const std::uint16_t position = find_bytes(bytes_in(haystack), bytes_in(folded_needle), true);
  consume(haystack);
  consume(folded_needle);
  return position;
}

bool starts_with_folded(StringValue s, StringValue folded_prefix) {
  const ServiceCall call{__builtin_return_address(0)};
  const Bytes text = bytes_in(s);
  const Bytes prefix = bytes_in(folded_prefix);
  const bool starts =
      text.length >= prefix.length && same_folded(text.data, prefix.data, prefix.length);
  consume(s);
  consume(folded_prefix);
  return starts;
}

// --- For the other services ----------------------------------------------------

void string_space_start_up() {
  space.free_list = {kNoPiece, kNoPiece, kNoPiece, 0};
  const platform::DataArea area = platform::data_area();
  space.area = area.start;
  space.size = area.size;
  space.end = 0;
  space.limit = area.size;
  space.in_use = 0;
  space.temporaries = 0;
  space.block_count = 0;
  for (StringDescriptor& descriptor : space.descriptors) descriptor = {};
  register_step(StepList::kError, release_temporaries);
}

void release_temporaries() {
  for (std::uint16_t slot = kFirstTemporarySlot; slot < kSlotCount; ++slot) free_slot(slot);
}

void* allocate_block(std::uint16_t bytes) {
  if (bytes > space.size - kBlockAlignment) return nullptr;
  const auto size =
      static_cast<std::uint16_t>(((bytes | 1u) + kBlockAlignment - 1) & ~(kBlockAlignment - 1u));
  void* block = reuse_block(size);
  return block != nullptr ? block : new_block(size);
}

void free_block(void* block) {
  const bool at_limit = space.limit == lowest_block();
  for (std::uint8_t i = 0; i < space.block_count; ++i) {
    if (space.area + space.blocks[i].offset == block) space.blocks[i].in_use = false;
  }
  while (space.block_count != 0 && !space.blocks[space.block_count - 1].in_use) {
    --space.block_count;
  }
  if (at_limit) space.limit = lowest_block();
}

std::uint16_t shrink_string_space() {
  compact();
  // Blocks in use lie above the room that would be given up.
  if (space.block_count != 0) return 0;
  const auto given_up = static_cast<std::uint16_t>(space.limit - space.end);
  space.limit = space.end;
  return given_up;
}

void grow_string_space(std::uint16_t bytes) {
  const std::uint32_t grown = std::uint32_t{space.limit} + bytes;
  const std::uint16_t top = lowest_block();
  space.limit = grown < top ? static_cast<std::uint16_t>(grown) : top;
}

// --- For tests -------------------------------------------------------------------

const StringSpace& string_space() {
  return space;
}

std::uint16_t free_string_room() {
  std::uint32_t room = space.limit - space.end;
  for (std::uint16_t offset = 0; offset < space.end;) {
    const std::uint16_t size = piece_size(offset);
    if (is_free_piece(offset)) room += size;
    offset = static_cast<std::uint16_t>(offset + size);
  }
  return static_cast<std::uint16_t>(room);
}

}  // namespace runtime

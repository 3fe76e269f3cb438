// The fast scan, written once for every processor target. No include guard:
// each target's file includes it once, inside its own anonymous namespace
// and, for an x86 extension, inside that extension's target region, after
// defining its kernels:
//
//   HAS_POPCNT                   whether popcnt is at hand
//   HAS_TABLE_LOOKUP             whether the kernels can look bytes up in
//                                the accept table (WITH_TABLE)
//   COUNTS_PER_BLOCK             the most a byte counter gains in one block
//   CLEAN_STRIDE                 how many blocks the clean loop tests at once
//   SETTLE_WIDTH                 how many bytes last_line_feed looks at
//   Tables, tables_for(rules)    what the accept-table lookup needs
//   Counters, no_counts(),       byte counters and their sum
//   sum_counts(counters)
//   blocks_are_clean<WITH_TABLE, BLOCKS>(block, tables, &lf_counters)
//                                whether BLOCKS blocks are all acceptable;
//                                adds their line feeds only when they are
//   count_block<WITH_TABLE>(block, tables, &good_counters, &lf_counters)
//                                adds the acceptable bytes and line feeds
//   classify_block<WITH_TABLE>(block, tables)
//                                BlockMasks of the bad bytes and line feeds
//   last_line_feed(p)            index of the last line feed in
//                                p[0..SETTLE_WIDTH), or -1
//   text_masks<WITH_TABLE>(block, tables)
//                                TextMasks of a block, for the rules by
//                                neighbours
//   HAS_UTF8_CHECK, utf8_faults(block, cursor)
//                                whether the kernels validate UTF-8, and
//                                whether a block, after the bytes the cursor
//                                holds open, holds an ill-formed sequence or
//                                a C1 control (a character still open at its
//                                end is no fault); no_utf8_check.h has them
//                                for a target without the check
//   HAS_FUSED_HIDDEN_CHECK       whether text_blocks_are_clean, under the
//                                hidden-character rule, also fails a
//                                stretch that may hold a hidden character;
//                                else blocks_may_hide goes beside it
//
// With WITH_TABLE, true only where HAS_TABLE_LOOKUP, the kernels test bytes
// against the accept table; without, against 9, 10 and 32..126, and the
// driver looks the others up one at a time.
//
// A clean stretch is tested block by block, its line feeds summed in byte
// counters; where the last line feed stands is only looked up when a column
// is needed. A block holding a bad byte is turned into a mask of bad bytes
// and one of line feeds and taken apart bit by bit.

// The running position inside one call of a fast core. `line_origin` is the
// index, relative to the data, of the last line feed before `settled`; before
// the first one it is placed so that index - line_origin gives the column.
struct CallState {
  int64_t line;
  int64_t line_origin;
  int64_t settled; // line_origin holds for the data before this index
  int64_t junk_count;
  int64_t start_offset;
  bool stopped; // by the limit or by a full `found`
};

ALWAYS_INLINE CallState start_state(const ScanCursor *cursor) {
  return {cursor->line,       -1 - cursor->column, 0,
          cursor->junk_count, cursor->offset,      false};
}

// `consumed` bytes are done and line_origin is settled up to there.
ALWAYS_INLINE size_t finish(const CallState *state, ScanCursor *cursor,
                            int64_t consumed) {
  if (consumed > 0) {
    cursor->offset = state->start_offset + consumed;
    cursor->line = state->line;
    cursor->column = consumed - 1 - state->line_origin;
    cursor->junk_count = state->junk_count;
  }
  return static_cast<size_t>(consumed);
}

// Baseline x86-64 has no popcnt instruction and GCC would call a library
// routine for __builtin_popcountll, so the targets without it count this way.
ALWAYS_INLINE int64_t count_bits(uint64_t x) {
  if constexpr (HAS_POPCNT) {
    return __builtin_popcountll(x);
  } else {
    x = x - ((x >> 1) & 0x5555555555555555u);
    x = (x & 0x3333333333333333u) + ((x >> 2) & 0x3333333333333333u);
    x = (x + (x >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
    return static_cast<int64_t>((x * 0x0101010101010101u) >> 56);
  }
}

// Looks back from `end` to `settled` for the last line feed, a register at a
// time and then byte by byte, and settles line_origin up to `end`.
ALWAYS_INLINE void settle(const unsigned char *data, int64_t end,
                          CallState *state) {
  int64_t i = end;
  for (; i - SETTLE_WIDTH >= state->settled; i -= SETTLE_WIDTH) {
    const int at = last_line_feed(data + i - SETTLE_WIDTH);
    if (at >= 0) {
      state->line_origin = i - SETTLE_WIDTH + at;
      state->settled = end;
      return;
    }
  }
  while (i > state->settled) {
    if (data[--i] == '\n') {
      state->line_origin = i;
      break;
    }
  }
  state->settled = end;
}

// Accounts for `count` line feeds at the bits of `lf` (not zero), in the
// block that starts at index `base`.
ALWAYS_INLINE void take_line_feeds(uint64_t lf, int64_t count, int64_t base,
                                   CallState *state) {
  state->line += count;
  state->line_origin = base + 63 - __builtin_clzll(lf);
}

// Handles a block whose line feeds are not counted yet, with line_origin
// settled up to its start. Returns how many of its bytes are consumed: all 64
// unless the limit is reached or `found` fills up, which sets `stopped`.
ALWAYS_INLINE int64_t take_block(const unsigned char *block, int64_t base,
                                 BlockMasks masks, CallState *state,
                                 ScanCursor *cursor, const ScanRules *rules,
                                 RecordBatch *found) {
  uint64_t bad = masks.bad;
  uint64_t lf = masks.lf;
  int64_t taken = BLOCK;
  while (bad != 0) {
    // Without report lines, only the first bad byte and the limiting one
    // need a record; the rest are just counted.
    if (!rules->collect && state->junk_count > 0 &&
        state->junk_count + count_bits(bad) < rules->max_junk) {
      state->junk_count += count_bits(bad);
      break;
    }
    const int bit = __builtin_ctzll(bad);
    const uint64_t before = lf & ((uint64_t{1} << bit) - 1);
    if (before != 0)
      take_line_feeds(before, count_bits(before), base, state);
    lf &= ~before;
    const int64_t index = base + bit;
    const BadByte record = {block[bit], state->start_offset + index,
                            state->line + 1, index - state->line_origin};
    if (state->junk_count == 0)
      cursor->first = record;
    ++state->junk_count;
    if (rules->collect)
      found->records[found->count++] = record;
    if (state->junk_count >= rules->max_junk ||
        found->count >= RECORDS_PER_BATCH) {
      state->stopped = true;
      taken = bit + 1;
      lf = 0;
      break;
    }
    bad &= bad - 1;
  }
  if (lf != 0)
    take_line_feeds(lf, count_bits(lf), base, state);
  state->settled = base + taken;
  return taken;
}

// Clears from `candidates` (bytes outside 9, 10, 32..126) those the accept
// list lets through, by looking each one up in the table.
ALWAYS_INLINE uint64_t drop_accepted(const unsigned char *block,
                                     uint64_t candidates,
                                     const ScanRules *rules) {
  uint64_t bad = candidates;
  for (uint64_t rest = candidates; rest != 0; rest &= rest - 1) {
    const int bit = __builtin_ctzll(rest);
    if (rules->acceptable[block[bit]])
      bad &= ~(uint64_t{1} << bit);
  }
  return bad;
}

template <bool WITH_TABLE>
ALWAYS_INLINE int64_t classify_and_take(const unsigned char *block,
                                        int64_t base, const Tables *tables,
                                        CallState *state, ScanCursor *cursor,
                                        const ScanRules *rules,
                                        RecordBatch *found) {
  BlockMasks masks = classify_block<WITH_TABLE>(block, tables);
  if (!WITH_TABLE && !rules->builtin_only && masks.bad != 0)
    masks.bad = drop_accepted(block, masks.bad, rules);
  return take_block(block, base, masks, state, cursor, rules, found);
}

// Copies the last, partial block into a full one padded with spaces, which
// are acceptable and no line feed, so the block classifiers can take it.
ALWAYS_INLINE const unsigned char *pad_tail(const unsigned char *data,
                                            int64_t length,
                                            unsigned char padded[BLOCK]) {
  std::memset(padded, ' ', BLOCK);
  std::memcpy(padded, data, static_cast<size_t>(length));
  return padded;
}

// Under rules by neighbours: whether the block holds a byte the ASCII rule
// alone cannot judge, one from 128 up or a carriage return.
ALWAYS_INLINE bool needs_neighbours(const unsigned char *block, int64_t length,
                                    const ScanRules *rules) {
  for (int64_t i = 0; i < length; ++i)
    if ((block[i] >= 0x80 && rules->utf8) || (block[i] == 13 && rules->crlf))
      return true;
  return false;
}

// The length of a UTF-8 form by its lead byte, which is from 0xC2 up.
ALWAYS_INLINE int64_t form_length(unsigned char lead) {
  return lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
}

// Under the hidden-character rule: whether what the cursor carries leaves
// the next bytes, at `next`, to the reference core: hidden characters
// waiting for the character after them, or an open character that may be
// hidden once `next` completes it (a block with a fault is the reference
// core's anyway). At least a block's bytes stand at `next`.
ALWAYS_INLINE bool hidden_verdict_open(const ScanCursor *cursor,
                                       const ScanRules *rules,
                                       const unsigned char *next) {
  if (!rules->hidden.on)
    return false;
  if (cursor->hidden.waiting_count > 0)
    return true;
  if (cursor->open_count == 0 || !HIDDEN_TABLES.leads[cursor->open[0]])
    return false;
  unsigned char form[4] = {};
  const int64_t open = cursor->open_count;
  std::memcpy(form, cursor->open, static_cast<size_t>(open));
  std::memcpy(form + open, next,
              static_cast<size_t>(form_length(form[0]) - open));
  return may_be_hidden(form);
}

// Under the hidden-character rule: whether `blocks` blocks at `data` may
// hold a hidden character. Only the lead bytes of hidden ones are decoded,
// and their second and third bytes leave the common characters of the same
// leads out (curly quotes E2 80 9C, dashes E2 80 94) before any goes to the
// reference core. A character that runs past the blocks is read on from
// the `available` bytes at `data`; one that runs past those too may be
// hidden.
ALWAYS_INLINE bool blocks_may_hide(const unsigned char *data, int blocks,
                                   int64_t available) {
  for (int k = 0; k < blocks; ++k) {
    const unsigned char *block = data + k * BLOCK;
    // The vector check of the bytes after a lead reads two past the block.
    const bool after_block = (k + 1) * BLOCK + 2 <= available;
    uint64_t leads = HAS_HIDDEN_CANDIDATES && after_block
                         ? hidden_candidates(block)
                         : hidden_leads(block);
    for (; leads != 0; leads &= leads - 1) {
      const int64_t at = k * BLOCK + __builtin_ctzll(leads);
      if (at + form_length(data[at]) > available || may_be_hidden(data + at))
        return true;
    }
  }
  return false;
}

// Under the hidden-character rule: whether `blocks` blocks at `data`, which
// text_blocks_are_clean takes, may hold a hidden character, with the
// `available` bytes there to read on. Where the target's check looks for
// them itself, it sees every character but one that starts in the last two
// bytes, which may still be open: the reference core must see such a lead
// itself, to note what stood before it.
ALWAYS_INLINE bool stretch_may_hide(const unsigned char *data, int blocks,
                                    int64_t available, const ScanRules *rules) {
  if (!rules->hidden.on)
    return false;
  if (!HAS_FUSED_HIDDEN_CHECK || !rules->utf8)
    return blocks_may_hide(data, blocks, available);
  const int64_t end = blocks * BLOCK;
  for (int64_t at = end - 2; at < end; ++at)
    if (HIDDEN_TABLES.leads[data[at]] &&
        (at + form_length(data[at]) > available || may_be_hidden(data + at)))
      return true;
  return false;
}

// Hands data[base..base + length) to the reference core, which judges bytes
// by their neighbours and carries what it leaves open in the cursor, and
// takes the state back from the cursor. When it stops short of `length`, the
// limit is reached or `found` is full, `stopped` is set and the cursor is
// exact already: a full batch must go to the sink before any block records
// into it again.
ALWAYS_INLINE void take_by_neighbours(const unsigned char *data, int64_t base,
                                      int64_t length, CallState *state,
                                      ScanCursor *cursor,
                                      const ScanRules *rules,
                                      RecordBatch *found) {
  settle(data, base, state);
  finish(state, cursor, base);
  // The rule of hidden characters looks back at the bytes before.
  if (rules->hidden.on)
    cursor->hidden.behind = behind_after(cursor->hidden.behind, data, base);
  const int64_t taken = static_cast<int64_t>(scan_block_plain(
      data + base, static_cast<size_t>(length), cursor, rules, found));
  if (taken < length || cursor->junk_count >= rules->max_junk ||
      found->count >= RECORDS_PER_BATCH) {
    state->stopped = true;
    return;
  }
  const int64_t end = base + length;
  state->line = cursor->line;
  state->line_origin = end - 1 - cursor->column;
  state->settled = end;
  state->junk_count = cursor->junk_count;
}

// The bytes at the end of a block whose every character so far is
// well-formed that a character begun there leaves open: up to three, from
// a lead of a length that reaches past the block. 0 when no character is
// open; -1 when the last byte starts none at all (C0, C1, F5..FF), which the
// vector check does not see before the byte after it.
ALWAYS_INLINE int open_at_block_end(const unsigned char *block) {
  const unsigned char last = block[BLOCK - 1];
  if (last >= 0xC0)
    return last == 0xC0 || last == 0xC1 || last >= 0xF5 ? -1 : 1;
  if (block[BLOCK - 2] >= 0xE0)
    return 2;
  if (block[BLOCK - 3] >= 0xF0)
    return 3;
  return 0;
}

// Under rules by neighbours: takes a block in which the vector checks find
// every byte good, or open at its end, with the bytes the cursor held open
// before it; false, with nothing changed, leaves the block to the reference
// core. A carriage return is good before a line feed in the block; one as
// its last byte stays open.
template <bool WITH_TABLE>
ALWAYS_INLINE bool take_text_block(const unsigned char *block, int64_t base,
                                   int64_t available, TextMasks masks,
                                   CallState *state, ScanCursor *cursor,
                                   const ScanRules *rules) {
  uint64_t bad = ~masks.good;
  if (rules->utf8)
    bad &= ~masks.high;
  if (rules->crlf)
    bad = (bad & ~masks.cr) |
          (masks.cr & ~(masks.lf >> 1) & ~(uint64_t{1} << 63));
  const bool cr_was_open = cursor->open_count == 1 && cursor->open[0] == 13;
  if (bad != 0 || (cr_was_open && (masks.lf & 1) == 0) ||
      hidden_verdict_open(cursor, rules, block))
    return false;
  int open = rules->crlf && (masks.cr >> 63) != 0 ? 1 : 0;
  if (rules->utf8 &&
      (masks.high != 0 || (cursor->open_count > 0 && !cr_was_open))) {
    if constexpr (!HAS_UTF8_CHECK) {
      return false;
    } else {
      if (utf8_faults(block, cursor) || (rules->hidden.on && masks.high != 0 &&
                                         blocks_may_hide(block, 1, available)))
        return false;
      // A carriage return that ends the block ends any character too.
      const int utf8_open = open_at_block_end(block);
      if (utf8_open < 0)
        return false;
      if (open == 0)
        open = utf8_open;
    }
  }
  std::memcpy(cursor->open, block + BLOCK - open, static_cast<size_t>(open));
  cursor->open_count = static_cast<uint8_t>(open);
  if (masks.lf != 0)
    take_line_feeds(masks.lf, count_bits(masks.lf), base, state);
  state->settled = base + BLOCK;
  return true;
}

// What a call consumed once the reference core ended it, where the cursor
// is exact: at the limit it may have gone back to a byte before this call.
ALWAYS_INLINE size_t consumed_by_neighbours(const CallState *state,
                                            const ScanCursor *cursor) {
  return static_cast<size_t>(
      std::max<int64_t>(0, cursor->offset - state->start_offset));
}

// Byte counters are summed before they can wrap.
constexpr int64_t RUN_BLOCKS = 255 / COUNTS_PER_BLOCK;

// Whether the blocks from `base` to `run_end` may be counted without taking
// records: there are no report lines, the first bad byte is already met and
// the limit lies beyond them.
ALWAYS_INLINE bool may_count_run(const CallState *state, const ScanRules *rules,
                                 int64_t base, int64_t run_end) {
  return !rules->collect && state->junk_count > 0 &&
         state->junk_count + (run_end - base) < rules->max_junk;
}

// Counts the bad bytes and line feeds of whole blocks up to `run_end`, which
// may_count_run allows; line_origin is settled later.
template <bool WITH_TABLE>
ALWAYS_INLINE int64_t count_run(const unsigned char *data, int64_t base,
                                int64_t run_end, const Tables *tables,
                                CallState *state) {
  Counters good = no_counts();
  Counters lf = no_counts();
  const int64_t start = base;
  for (; base + BLOCK <= run_end; base += BLOCK)
    count_block<WITH_TABLE>(data + base, tables, &good, &lf);
  state->junk_count += (base - start) - sum_counts(good);
  state->line += sum_counts(lf);
  return base;
}

// Goes past the clean blocks from `base` on, up to `run_end`, and returns
// where they end; their line feeds are counted, line_origin is settled later.
template <bool WITH_TABLE>
ALWAYS_INLINE int64_t skip_clean_blocks(const unsigned char *data, int64_t base,
                                        int64_t run_end, const Tables *tables,
                                        CallState *state) {
  Counters lf = no_counts();
  for (;;) {
    if (CLEAN_STRIDE > 1 && base + CLEAN_STRIDE * BLOCK <= run_end &&
        blocks_are_clean<WITH_TABLE, CLEAN_STRIDE>(data + base, tables, &lf)) {
      base += CLEAN_STRIDE * BLOCK;
    } else if (base + BLOCK <= run_end &&
               blocks_are_clean<WITH_TABLE, 1>(data + base, tables, &lf)) {
      base += BLOCK;
    } else {
      break;
    }
  }
  state->line += sum_counts(lf);
  return base;
}

// Under rules by neighbours, goes past the blocks of good text from `base`
// on, up to `run_end`, as skip_clean_blocks goes past plain ASCII, and
// leaves the character the last one ends in open in the cursor. Not after
// an open carriage return, which the next block decides.
template <bool WITH_TABLE>
ALWAYS_INLINE int64_t skip_text_blocks(const unsigned char *data, int64_t base,
                                       int64_t run_end, const Tables *tables,
                                       CallState *state, ScanCursor *cursor,
                                       const ScanRules *rules) {
  if constexpr (!HAS_UTF8_CHECK) {
    return base;
  } else {
    if ((cursor->open_count == 1 && cursor->open[0] == 13) ||
        hidden_verdict_open(cursor, rules, data + base))
      return base;
    Previous previous = open_bytes_register(cursor);
    Counters lf = no_counts();
    const int64_t start = base;
    for (;;) {
      if (TEXT_STRIDE > 1 && base + TEXT_STRIDE * BLOCK <= run_end &&
          !stretch_may_hide(data + base, TEXT_STRIDE, run_end - base, rules) &&
          text_blocks_are_clean<WITH_TABLE, TEXT_STRIDE>(
              data + base, tables, rules, &previous, &lf)) {
        base += TEXT_STRIDE * BLOCK;
      } else if (base + BLOCK <= run_end &&
                 !stretch_may_hide(data + base, 1, run_end - base, rules) &&
                 text_blocks_are_clean<WITH_TABLE, 1>(data + base, tables,
                                                      rules, &previous, &lf)) {
        base += BLOCK;
      } else {
        break;
      }
    }
    if (base == start)
      return base;
    const int open = rules->utf8 ? open_at_block_end(data + base - BLOCK) : 0;
    std::memcpy(cursor->open, data + base - open, static_cast<size_t>(open));
    cursor->open_count = static_cast<uint8_t>(open);
    state->line += sum_counts(lf);
    return base;
  }
}

template <bool WITH_TABLE>
size_t scan_blocks(const unsigned char *data, size_t size, ScanCursor *cursor,
                   const ScanRules *rules, RecordBatch *found) {
  if (found->count >= RECORDS_PER_BATCH || size == 0)
    return 0;
  const Tables tables = tables_for(rules);
  CallState state = start_state(cursor);
  const int64_t length = static_cast<int64_t>(size);
  const bool by_neighbours = rules->by_neighbours;
  bool after_text = false;
  int64_t base = 0;
  while (base + BLOCK <= length) {
    const int64_t run_end = std::min(length, base + RUN_BLOCKS * BLOCK);
    // Without the table, only the built-in set can be counted in bulk.
    if ((WITH_TABLE || rules->builtin_only) && !by_neighbours &&
        may_count_run(&state, rules, base, run_end)) {
      base = count_run<WITH_TABLE>(data, base, run_end, &tables, &state);
      continue;
    }
    // Bytes left open wait for the block after them, and so do hidden
    // characters; after a block of text the next one is seldom plain ASCII.
    if (!by_neighbours || (cursor->open_count == 0 && !after_text &&
                           cursor->hidden.waiting_count == 0))
      base =
          skip_clean_blocks<WITH_TABLE>(data, base, run_end, &tables, &state);
    after_text = false;
    if (by_neighbours)
      base = skip_text_blocks<WITH_TABLE>(data, base, run_end, &tables, &state,
                                          cursor, rules);
    if (base + BLOCK > run_end)
      continue;
    settle(data, base, &state);
    if (by_neighbours) {
      const TextMasks masks = text_masks<WITH_TABLE>(data + base, &tables);
      const bool plain_ascii =
          (!rules->utf8 || masks.high == 0) && (!rules->crlf || masks.cr == 0);
      if (cursor->open_count == 0 && cursor->hidden.waiting_count == 0 &&
          plain_ascii) {
        const int64_t taken = classify_and_take<WITH_TABLE>(
            data + base, base, &tables, &state, cursor, rules, found);
        if (state.stopped)
          return finish(&state, cursor, base + taken);
        base += BLOCK;
        continue;
      }
      if (take_text_block<WITH_TABLE>(data + base, base, length - base, masks,
                                      &state, cursor, rules)) {
        after_text = masks.high != 0 || masks.cr != 0;
        base += BLOCK;
        continue;
      }
      take_by_neighbours(data, base, BLOCK, &state, cursor, rules, found);
      if (state.stopped)
        return consumed_by_neighbours(&state, cursor);
      base += BLOCK;
      continue;
    }
    const int64_t taken = classify_and_take<WITH_TABLE>(
        data + base, base, &tables, &state, cursor, rules, found);
    if (state.stopped)
      return finish(&state, cursor, base + taken);
    base += BLOCK;
  }
  settle(data, base, &state);
  if (by_neighbours && base < length &&
      (cursor->open_count != 0 || cursor->hidden.waiting_count != 0 ||
       needs_neighbours(data + base, length - base, rules))) {
    take_by_neighbours(data, base, length - base, &state, cursor, rules, found);
    return consumed_by_neighbours(&state, cursor);
  }
  if (base < length) {
    unsigned char padded[BLOCK];
    const int64_t taken = classify_and_take<WITH_TABLE>(
        pad_tail(data + base, length - base, padded), base, &tables, &state,
        cursor, rules, found);
    return finish(&state, cursor, base + std::min(taken, length - base));
  }
  return finish(&state, cursor, length);
}

// Under layout rules a block goes the fast way only when it can hold no
// finding and leaves the carried state as below: nothing pending, no
// carriage return, no space or tab next to a line feed or at the start of a
// line, and no line past the longest allowed. Everything else goes to the
// reference core.

// The column, from 1, of the block's byte `i`, after the bytes before the
// block took `start_column` columns of their line.
ALWAYS_INLINE int64_t column_in_block(uint64_t lf, int i,
                                      int64_t start_column) {
  const uint64_t before = lf & ((uint64_t{1} << i) - 1);
  return before == 0 ? start_column + i + 1
                     : i - (63 - __builtin_clzll(before));
}

ALWAYS_INLINE uint64_t bits_below(int i) {
  return i >= 64 ? ~uint64_t{0} : (uint64_t{1} << i) - 1;
}

ALWAYS_INLINE bool
layout_block_is_quiet(int64_t block_offset, int64_t start_column,
                      const TextMasks &masks, const LayoutBits &bits,
                      const ScanCursor *cursor, const ScanRules *rules) {
  const LayoutCursor *layout = &cursor->layout;
  const LayoutRules &rule = rules->layout;
  const uint64_t lf = masks.lf;
  const uint64_t white = bits.white;
  if (layout->held_count != 0 || layout->cr_before ||
      layout->bom_seen != BOM_DECIDED || masks.cr != 0)
    return false;
  // At the start of a line, or in its text after the leading white space.
  const bool line_start = block_offset == layout->line_start;
  if (line_start ? (white & 1) != 0 : !layout->indent_over)
    return false;
  if (layout->white_run > 0 && (lf & 1) != 0)
    return false;
  if ((white & ((lf >> 1) | (lf << 1))) != 0)
    return false;
  if (lf != 0 && (rule.line_ends == LineEndRule::CRLF ||
                  (rule.line_ends == LineEndRule::SAME &&
                   layout->first_line_end == LINE_END_CRLF)))
    return false;
  if (rule.max_line_length > 0) {
    if (rule.max_line_length < BLOCK)
      return false;
    if (!layout->long_found) {
      const int first = lf == 0 ? 64 : __builtin_ctzll(lf);
      int64_t columns = start_column + first - layout->no_column_bytes;
      if (rules->utf8)
        columns -= count_bits(bits.continuation & bits_below(first));
      if (columns > rule.max_line_length)
        return false;
    }
  }
  return true;
}

// Carries the layout state over a quiet block whose bytes are taken.
// `lines_before` counts the line feeds before it.
ALWAYS_INLINE void
take_quiet_layout_block(const unsigned char *block, int64_t block_offset,
                        int64_t lines_before, int64_t start_column,
                        const TextMasks &masks, const LayoutBits &bits,
                        ScanCursor *cursor, const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  const uint64_t lf = masks.lf;
  const uint64_t white = bits.white;
  const uint64_t continuation = rules->utf8 ? bits.continuation : 0;
  if (lf == 0) {
    if (!layout->line_has_text) {
      layout->line_has_text = true;
      layout->indent_over = true;
      layout->line_first = block[0];
    }
    layout->no_column_bytes += count_bits(continuation);
  } else {
    const int last = 63 - __builtin_clzll(lf);
    // Every line that ends here but the first and the one with the last
    // text is empty: the blank lines run from the line after that one.
    const uint64_t text = ~lf & bits_below(last);
    // A run that starts here starts at an empty line.
    int64_t blank_from = -1;
    int64_t blank_line = 0;
    if (text != 0) {
      const int at = 63 - __builtin_clzll(text);
      if (at + 1 < last) {
        blank_from = block_offset + at + 2;
        blank_line = lines_before + count_bits(lf & bits_below(at + 2)) + 1;
      }
    } else if (!layout->line_has_text) {
      if (!layout->blank_run) {
        blank_from = block_offset;
        blank_line = lines_before + 1;
      }
    } else if (last >= 1) {
      blank_from = block_offset + 1;
      blank_line = lines_before + 2;
    }
    if (blank_from >= 0) {
      layout->blank_run = true;
      layout->blank_from = blank_from;
      layout->blank_line = blank_line;
      layout->blank_byte = '\n';
    } else if (text != 0 || layout->line_has_text) {
      layout->blank_run = false;
    }
    if (rules->layout.line_ends == LineEndRule::SAME &&
        layout->first_line_end == 0)
      layout->first_line_end = LINE_END_LF;
    layout->last_lf_column = column_in_block(lf, last, start_column);
    layout->tab_found = false;
    layout->space_before_tab_found = false;
    layout->indent_spaces = 0;
    layout->long_found = false;
    layout->no_column_bytes =
        last == 63 ? 0 : count_bits(continuation >> (last + 1));
    layout->line_start = block_offset + last + 1;
    layout->line_has_text = last != 63;
    layout->indent_over = last != 63;
    if (last != 63)
      layout->line_first = block[last + 1];
  }
  if ((white >> 63) != 0) {
    const int run = ~white == 0 ? 64 : __builtin_clzll(~white);
    if (run == 64) {
      if (layout->white_run == 0) {
        layout->white_from = block_offset;
        layout->white_column = start_column + 1;
        layout->white_byte = block[0];
      }
      layout->white_run += 64;
    } else {
      layout->white_run = run;
      layout->white_from = block_offset + 64 - run;
      layout->white_column = column_in_block(lf, 64 - run, start_column);
      layout->white_byte = block[64 - run];
    }
  } else {
    layout->white_run = 0;
  }
  layout->last_byte = block[63];
}

// Under layout rules, the blocks of a line's text, in a line that has text
// before them, go a stride at a time while every byte is good, none is a
// carriage return, no two bytes in a row are 32 or less but spaces, tabs
// and line feeds (an indentation, a blank line, two spaces in a line's
// text), which stride_white_is_quiet then judges by the rules on, and none
// of their lines is too long: then only the line the last line feed starts
// has to be carried on. The stride's kernel reads the byte after it.
// Eight blocks took a fifth less time than four on 1 GiB of clean text on
// one CPU here (AVX2, 2026-12-19, medians of three runs on a loaded
// machine).
constexpr int64_t LAYOUT_STRIDE = 8;

template <bool WITH_TABLE>
ALWAYS_INLINE bool
layout_stride_by_blocks(const unsigned char *block, const Tables *tables,
                        uint64_t lf[LAYOUT_STRIDE], bool *white_pairs) {
  uint64_t low_before = 0; // bit 0: the last byte of the block before
  uint64_t pairs = 0;
  for (int64_t k = 0; k < LAYOUT_STRIDE; ++k) {
    const TextMasks masks = text_masks<WITH_TABLE>(block + k * BLOCK, tables);
    if (~masks.good != 0 || masks.cr != 0)
      return false;
    const uint64_t low = masks.lf | layout_bits(block + k * BLOCK).white;
    pairs |= ((low << 1) | low_before) & low;
    low_before = low >> 63;
    lf[k] = masks.lf;
  }
  *white_pairs = pairs != 0;
  const unsigned char after = block[LAYOUT_STRIDE * BLOCK];
  return low_before == 0 || after > ' ';
}

// How the line ends of a stride may go the fast way. Under the rules by
// neighbours a carriage return is judged by the byte after it, so there a
// CR LF stands in a stride as one line end where the rule lets it: always,
// unless the file's line ends must all be of the kind of its first one and
// that one is a lone line feed or not met yet. Where every line end must
// be CR LF, a line feed alone is no line end of the fast way.
struct StrideLineEnds {
  bool crlf;      // a CR right before a LF is part of the line end
  bool only_crlf; // and every LF must stand right after a CR
};

ALWAYS_INLINE StrideLineEnds stride_line_ends(const ScanCursor *cursor,
                                              const ScanRules *rules) {
  if (!rules->by_neighbours)
    return {false, false};
  switch (rules->layout.line_ends) {
  case LineEndRule::CRLF:
    return {true, true};
  case LineEndRule::SAME:
    if (cursor->layout.first_line_end == LINE_END_CRLF)
      return {true, true};
    return {false, false};
  default:
    return {true, false};
  }
}

// Whether the state lets a stride go the fast way: a line with text, no
// white space run open at its end, nothing pending but a UTF-8 character
// under the rules by neighbours. Without them a stride holds no carriage
// return, so no line feed may stand in it where every line end must be
// CR LF.
ALWAYS_INLINE bool in_line_text(const ScanCursor *cursor,
                                const ScanRules *rules) {
  const LayoutCursor *layout = &cursor->layout;
  const LayoutRules &rule = rules->layout;
  return layout->line_has_text && layout->indent_over &&
         layout->white_run == 0 && layout->held_count == 0 &&
         !layout->cr_before && layout->bom_seen == BOM_DECIDED &&
         (cursor->open_count == 0 || cursor->open[0] != 13) &&
         (rules->by_neighbours || (rule.line_ends != LineEndRule::CRLF &&
                                   layout->first_line_end != LINE_END_CRLF)) &&
         (rule.max_line_length == 0 || rule.max_line_length >= BLOCK);
}

// What the strides carry of the line they are in: the bytes of it before
// the next block (`column`) and, under UTF-8, those of them that take no
// column; the columns it may have; the last line feed so far and the
// lines counted.
struct StrideLine {
  int64_t column;
  int64_t no_column;
  int64_t allows;
  int64_t origin;
  int64_t lines;
};

// Carries `line` over a stride at `base` whose blocks have the line feeds
// `lf`, and whether no line of it is too long. The bytes of `continuation`
// take no column; with none, as for a first look that counts bytes, the
// lengths are at least those that count columns. A line that ends in CR LF
// takes `cr_columns` (1 where every line end is CR LF, else 0) off its
// length for the CR. Branch-free: a block without a line feed adds its
// bytes to the line.
template <bool CONTINUATION>
ALWAYS_INLINE bool stride_lines_fit(const uint64_t lf[LAYOUT_STRIDE],
                                    const uint64_t *continuation, int64_t base,
                                    int64_t longest, int64_t cr_columns,
                                    StrideLine *line) {
  StrideLine next = *line;
  bool too_long = false;
  for (int64_t k = 0; k < LAYOUT_STRIDE; ++k) {
    const bool has_lf = lf[k] != 0;
    const int first = std::countr_zero(lf[k]);
    const int at = 63 - std::countl_zero(lf[k]);
    int64_t before_lf = 0;
    int64_t after_lf = 0;
    if constexpr (CONTINUATION) {
      before_lf = count_bits(continuation[k] & bits_below(first));
      after_lf =
          has_lf && at < 63 ? count_bits(continuation[k] >> (at + 1)) : 0;
    }
    too_long |= has_lf &&
                next.column + first - cr_columns - next.no_column - before_lf >
                    next.allows;
    next.allows = has_lf ? longest : next.allows;
    next.no_column = has_lf ? after_lf : next.no_column + before_lf;
    next.lines += count_bits(lf[k]);
    next.origin = has_lf ? base + k * BLOCK + at : next.origin;
    next.column = has_lf ? std::countl_zero(lf[k]) : next.column + BLOCK;
  }
  if (too_long || next.column - next.no_column > next.allows)
    return false;
  *line = next;
  return true;
}

// stride_lines_fit by bytes, with less work a block: the length of each
// line is held against the room it has, which takes in what of the first
// line takes no column and the CR of a CR LF.
ALWAYS_INLINE bool stride_lines_fit_by_bytes(const uint64_t lf[LAYOUT_STRIDE],
                                             int64_t base, int64_t longest,
                                             int64_t cr_columns,
                                             StrideLine *line) {
  // Any length, far enough from overflow.
  constexpr int64_t ANY = INT64_MAX / 4;
  const int64_t room_after =
      (longest == INT64_MAX ? ANY : longest) + cr_columns;
  int64_t room = (line->allows == INT64_MAX ? ANY : line->allows) +
                 line->no_column + cr_columns;
  int64_t column = line->column;
  int64_t lines = 0;
  int64_t last = -1; // the last block with a line feed
  bool too_long = false;
  for (int64_t k = 0; k < LAYOUT_STRIDE; ++k) {
    const uint64_t feeds = lf[k];
    too_long |= feeds != 0 && column + std::countr_zero(feeds) > room;
    lines += count_bits(feeds);
    column = feeds != 0 ? std::countl_zero(feeds) : column + BLOCK;
    room = feeds != 0 ? room_after : room;
    last = feeds != 0 ? k : last;
  }
  if (too_long)
    return false;
  if (last < 0)
    return column - line->no_column <= line->allows &&
           (line->column = column, true);
  if (column > longest)
    return false;
  line->column = column;
  line->no_column = 0;
  line->allows = longest;
  line->origin = base + last * BLOCK + 63 - std::countl_zero(lf[last]);
  line->lines += lines;
  return true;
}

// The bytes 80..BF of a stride's blocks after its last line feed (all of
// them without one), which take no column of the line that goes on.
ALWAYS_INLINE int64_t continuation_after_last_lf(
    const unsigned char *stride, const uint64_t lf[LAYOUT_STRIDE]) {
  int64_t count = 0;
  for (int64_t k = LAYOUT_STRIDE - 1; k >= 0; --k) {
    const uint64_t continuation = layout_bits(stride + k * BLOCK).continuation;
    if (lf[k] != 0) {
      const int at = 63 - std::countl_zero(lf[k]);
      return count + (at < 63 ? count_bits(continuation >> (at + 1)) : 0);
    }
    count += count_bits(continuation);
  }
  return count;
}

// Whether the lines of a stride fit under UTF-8, where a line's columns
// are its bytes less those 80..BF: by bytes first, which is exact for the
// line feeds and seldom too long, and by columns only where the bytes are.
ALWAYS_INLINE bool utf8_stride_lines_fit(const unsigned char *stride,
                                         const uint64_t lf[LAYOUT_STRIDE],
                                         int64_t base, int64_t longest,
                                         int64_t cr_columns, StrideLine *line) {
  StrideLine by_bytes = *line;
  if (stride_lines_fit_by_bytes(lf, base, longest, cr_columns, &by_bytes)) {
    // The line that goes on needs its count, unless any length is allowed.
    if (by_bytes.allows != INT64_MAX)
      by_bytes.no_column += continuation_after_last_lf(stride, lf);
    *line = by_bytes;
    return true;
  }
  uint64_t continuation[LAYOUT_STRIDE];
  for (int64_t k = 0; k < LAYOUT_STRIDE; ++k)
    continuation[k] = layout_bits(stride + k * BLOCK).continuation;
  return stride_lines_fit<true>(lf, continuation, base, longest, cr_columns,
                                line);
}

// Puts the lines the strides up to `line.origin` ended into the state: the
// file's, and the line the last line feed starts.
ALWAYS_INLINE void take_stride_lines(const unsigned char *data,
                                     const StrideLine *line, CallState *state,
                                     ScanCursor *cursor,
                                     const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  const LayoutRules &rule = rules->layout;
  state->line += line->lines;
  // The last line feed's column, from the one before it, which lies in the
  // strides or before them.
  const int64_t origin = line->origin;
  const int64_t look_from = std::max<int64_t>(state->line_origin + 1, 0);
  const void *before = origin > look_from
                           ? memrchr(data + look_from, '\n',
                                     static_cast<size_t>(origin - look_from))
                           : nullptr;
  const int64_t origin_before =
      before != nullptr ? static_cast<const unsigned char *>(before) - data
                        : state->line_origin;
  state->line_origin = origin;
  layout->last_lf_column = origin - origin_before;
  layout->line_start = state->start_offset + origin + 1;
  layout->line_first = data[origin + 1];
  layout->blank_run = false;
  layout->long_found = false;
  layout->tab_found = false;
  layout->space_before_tab_found = false;
  layout->indent_spaces = 0;
  if (rule.line_ends == LineEndRule::SAME && layout->first_line_end == 0)
    layout->first_line_end = LINE_END_LF;
}

// The state the last byte of the strides, up to `end`, leaves for the byte
// after it: a line start after a line feed, a run of white space that may
// be trailing after a space or tab, and a carriage return open (the rules
// by neighbours' too) that the byte after it decides. Any other byte is a
// character of the line's text, as in_line_text has it.
ALWAYS_INLINE void take_stride_end(const unsigned char *data, int64_t end,
                                   const CallState *state, ScanCursor *cursor,
                                   const ScanRules *rules) {
  LayoutCursor *layout = &cursor->layout;
  const unsigned char last = data[end - 1];
  if (last == '\n') {
    layout->line_has_text = false;
    layout->indent_over = false;
  } else if (last == ' ' || last == '\t') {
    layout->white_run = 1;
    layout->white_from = state->start_offset + end - 1;
    layout->white_column = end - 1 - state->line_origin;
    layout->white_byte = last;
  } else if (last == 13) {
    layout->cr_before = true;
    if (rules->crlf) {
      cursor->open[0] = 13;
      cursor->open_count = 1;
    }
  }
}

// The tabs of a block, eight bytes at a time: a byte of the word XOR
// 0x09.. is zero where the byte is a tab, and the multiply gathers each
// byte's flag into a bit of the top byte.
ALWAYS_INLINE uint64_t tab_bits(const unsigned char *block) {
  uint64_t bits = 0;
  if constexpr (std::endian::native == std::endian::little) {
    constexpr uint64_t LOW7 = 0x7F7F7F7F7F7F7F7Fu;
    for (int i = 0; i < BLOCK / 8; ++i) {
      uint64_t word;
      std::memcpy(&word, block + 8 * i, 8);
      const uint64_t x = word ^ 0x0909090909090909u;
      const uint64_t zero = ~(((x & LOW7) + LOW7) | x) & ~LOW7;
      bits |= (((zero >> 7) * 0x0102040810204080u) >> 56) << (8 * i);
    }
  } else {
    for (int i = 0; i < BLOCK; ++i)
      bits |= uint64_t{block[i] == '\t'} << i;
  }
  return bits;
}

// Under indentation by tabs, the leading spaces of a block, `spaces`, that
// may be findings beside its leading tabs: a space right before a tab (the
// last of those before one), or a run of a tab width of spaces or more,
// which is one where it ends the leading white space. Runs that go on past
// the block are judged by the caller.
ALWAYS_INLINE uint64_t tabs_rule_faults(uint64_t spaces, uint64_t tabs,
                                        int64_t tab_width) {
  uint64_t run = spaces;
  const int64_t longest = std::min<int64_t>(tab_width, BLOCK) - 1;
  for (int64_t i = 1; i <= longest && run != 0; ++i)
    run &= spaces >> i;
  return (spaces & (tabs >> 1)) | run;
}

// Under layout rules, whether the spaces, tabs and line feeds that stand
// side by side in a stride whose kernel found no other pair of bytes of 32
// or less may go the fast way: none of them is trailing white space where
// that rule is on, no leading white space holds what the indentation rule
// forbids (any tab where indents are spaces; where they are tabs, a space
// before a tab, a tab width of spaces or leading spaces that run on past a
// block, more than the rule finds), the line the last line feed ends has
// text (blank lines before it are no blank lines at the end of the file)
// and so has the line after it, unless the stride ends in that line feed;
// and the last two bytes are not both white space or line feeds, as
// take_stride_end wants. A line that starts in the stride starts after a
// line feed in it: the stride starts in a line's text, or right after a
// line feed before a byte above 32.
ALWAYS_INLINE bool stride_white_is_quiet(const unsigned char *stride,
                                         const uint64_t lf[LAYOUT_STRIDE],
                                         const ScanRules *rules) {
  const LayoutRules &rule = rules->layout;
  uint64_t faults = 0;
  uint64_t lf_before = 0;     // bit 0: the last byte of the block before
  bool carry = false;         // leading white space runs on into the block
  uint64_t spaces_before = 0; // bit 0: the block before ends in one of them
  bool text_now = true;       // the line so far has text
  bool ended_text = true;     // the line the last line feed ended had text
  bool any_lf = false;
  uint64_t white = 0;
  for (int64_t k = 0; k < LAYOUT_STRIDE; ++k) {
    const unsigned char *block = stride + k * BLOCK;
    const uint64_t feeds = lf[k];
    white = layout_bits(block).white;
    if (rule.trailing_whitespace) {
      const uint64_t next_first = k + 1 < LAYOUT_STRIDE ? lf[k + 1] & 1 : 0;
      faults |= white & ((feeds >> 1) | (next_first << 63));
    }
    if (rule.indent != IndentRule::ANY) {
      // Adding a run's first bit carries through the run and clears it.
      const uint64_t starts = ((feeds << 1) | lf_before) & white;
      uint64_t sum;
      const bool over = __builtin_add_overflow(white, starts, &sum);
      const bool over_carry =
          __builtin_add_overflow(sum, uint64_t{carry}, &sum);
      const uint64_t leading = white & ~sum;
      carry = over || over_carry;
      const uint64_t tabs = leading != 0 ? tab_bits(block) : 0;
      faults |= rule.indent == IndentRule::SPACES
                    ? leading & tabs
                    : tabs_rule_faults(leading & ~tabs, leading & tabs,
                                       rule.tab_width) |
                          (spaces_before & leading & 1);
      // Leading spaces that run on into the next block under indentation by
      // tabs are left to the reference core.
      spaces_before = ((leading & ~tabs) >> 63);
    }
    const uint64_t text = ~(white | feeds);
    if (feeds == 0) {
      text_now = text_now || text != 0;
    } else {
      any_lf = true;
      const int last = 63 - std::countl_zero(feeds);
      const uint64_t earlier = feeds & bits_below(last);
      const uint64_t line =
          earlier == 0
              ? bits_below(last)
              : bits_below(last) & ~bits_below(64 - std::countl_zero(earlier));
      ended_text = (text & line) != 0 || (earlier == 0 && text_now);
      text_now = last < 63 && (text >> (last + 1)) != 0;
    }
    // A fault leaves the stride to the reference core: the rest need not
    // be looked at.
    if (faults != 0)
      return false;
    lf_before = feeds >> 63;
  }
  const uint64_t last_low = white | lf[LAYOUT_STRIDE - 1];
  return (last_low >> 62) != 3 &&
         (!any_lf || (ended_text && (text_now || lf_before != 0)));
}

// Goes past the strides from `base` on that go the fast way, and returns
// where they end. The state, in_line_text, is carried in locals and put
// back once. With TEXT, under the rules by neighbours, the stride is
// judged as skip_text_blocks judges blocks, its CR LF line ends as
// stride_line_ends says, and under UTF-8 a line's columns are its bytes
// less those 80..BF.
template <bool WITH_TABLE, bool TEXT>
ALWAYS_INLINE int64_t skip_layout_strides(const unsigned char *data,
                                          int64_t base, int64_t length,
                                          const Tables *tables,
                                          CallState *state, ScanCursor *cursor,
                                          const ScanRules *rules) {
  if constexpr (TEXT && !HAS_UTF8_CHECK)
    return base;
  // Hidden characters, and one that may be, are the reference core's.
  if (TEXT && hidden_verdict_open(cursor, rules, data + base))
    return base;
  const LayoutRules &rule = rules->layout;
  LayoutCursor *layout = &cursor->layout;
  const int64_t longest =
      rule.max_line_length > 0 ? rule.max_line_length : INT64_MAX;
  const StrideLineEnds ends = stride_line_ends(cursor, rules);
  const int64_t cr_columns = ends.only_crlf ? 1 : 0;
  const bool utf8_columns = TEXT && rules->utf8 && longest != INT64_MAX;
  const int64_t start = base;
  StrideLine line = {base - 1 - state->line_origin, layout->no_column_bytes,
                     layout->long_found ? INT64_MAX : longest,
                     state->line_origin, 0};
  Previous previous = open_bytes_register(cursor);
  bool low_before = false; // the stride before ends in a byte of 32 or less
  while (base + LAYOUT_STRIDE * BLOCK < length) {
    const unsigned char *stride = data + base;
    const unsigned char last = stride[LAYOUT_STRIDE * BLOCK - 1];
    // A stride may end in a space, a tab, a line feed or, where a CR LF is
    // a line end, a carriage return (see take_stride_end), but no two such
    // bytes may stand side by side across its start, other than a CR LF,
    // nor at its end (see stride_white_is_quiet).
    if ((last == 13 && !ends.crlf) ||
        (low_before && stride[0] <= ' ' &&
         !(ends.crlf && stride[-1] == 13 && stride[0] == '\n')))
      break;
    uint64_t lf[LAYOUT_STRIDE];
    Previous next_previous = previous;
    // Spaces, tabs and line feeds side by side, which stride_white_is_quiet
    // judges.
    bool white_pairs = false;
    if constexpr (TEXT && HAS_LAYOUT_TEXT_STRIDE) {
      if (!layout_text_blocks_are_clean<WITH_TABLE, LAYOUT_STRIDE>(
              stride, tables, rules, ends.crlf, ends.only_crlf, &next_previous,
              lf, &white_pairs) ||
          (rules->hidden.on &&
           blocks_may_hide(stride, LAYOUT_STRIDE, length - base)))
        break;
    } else if constexpr (TEXT) {
      // A target whose check takes fewer blocks at once takes them in turn.
      Counters unused = no_counts();
      bool clean = true;
      if constexpr (TEXT_STRIDE >= LAYOUT_STRIDE) {
        clean = text_blocks_are_clean<WITH_TABLE, LAYOUT_STRIDE>(
            stride, tables, rules, &next_previous, &unused);
      } else {
        for (int64_t k = 0; clean && k < LAYOUT_STRIDE; ++k)
          clean = text_blocks_are_clean<WITH_TABLE, 1>(
              stride + k * BLOCK, tables, rules, &next_previous, &unused);
      }
      if (!clean ||
          stretch_may_hide(stride, LAYOUT_STRIDE, length - base, rules))
        break;
      // The byte before the stride is text, or in a character, and no
      // carriage return.
      uint64_t low_before = 0;
      uint64_t cr_before = 0;
      uint64_t white_before = 0;
      uint64_t pairs = 0;
      uint64_t white_side_by_side = 0;
      for (int64_t k = 0; k < LAYOUT_STRIDE; ++k) {
        uint64_t low;
        uint64_t cr;
        layout_text_bits(stride + k * BLOCK, &lf[k], &low, &cr);
        const uint64_t white = lf[k] | layout_bits(stride + k * BLOCK).white;
        const uint64_t after_cr = (cr << 1) | cr_before;
        const uint64_t crlf = ends.crlf ? lf[k] & after_cr : 0;
        const uint64_t low_pairs = low & ((low << 1) | low_before) & ~crlf;
        const uint64_t both_white = white & ((white << 1) | white_before);
        pairs |= low_pairs & ~both_white;
        white_side_by_side |= low_pairs & both_white;
        if (ends.only_crlf)
          pairs |= lf[k] & ~after_cr;
        low_before = low >> 63;
        cr_before = cr >> 63;
        white_before = white >> 63;
      }
      if (pairs != 0)
        break;
      white_pairs = white_side_by_side != 0;
    } else {
      bool plain;
      if constexpr (HAS_LAYOUT_STRIDE)
        plain = layout_stride<WITH_TABLE, LAYOUT_STRIDE>(stride, tables, lf,
                                                         &white_pairs);
      else
        plain = layout_stride_by_blocks<WITH_TABLE>(stride, tables, lf,
                                                    &white_pairs);
      if (!plain)
        break;
    }
    if (white_pairs && !stride_white_is_quiet(stride, lf, rules))
      break;
    const bool fit =
        utf8_columns
            ? utf8_stride_lines_fit(stride, lf, base, longest, cr_columns,
                                    &line)
            : stride_lines_fit_by_bytes(lf, base, longest, cr_columns, &line);
    if (!fit)
      break;
    previous = next_previous;
    low_before = last <= ' ';
    base += LAYOUT_STRIDE * BLOCK;
  }
  if (base == start)
    return base;
  state->settled = base;
  layout->last_byte = data[base - 1];
  layout->no_column_bytes = line.no_column;
  if constexpr (TEXT) {
    // The character the last block ends in stays open.
    const int open = rules->utf8 ? open_at_block_end(data + base - BLOCK) : 0;
    std::memcpy(cursor->open, data + base - open, static_cast<size_t>(open));
    cursor->open_count = static_cast<uint8_t>(open);
  }
  if (line.lines > 0)
    take_stride_lines(data, &line, state, cursor, rules);
  take_stride_end(data, base, state, cursor, rules);
  return base;
}

// The scan under layout rules, block by block.
template <bool WITH_TABLE>
size_t scan_layout_blocks(const unsigned char *data, size_t size,
                          ScanCursor *cursor, const ScanRules *rules,
                          RecordBatch *found) {
  if (found->count >= RECORDS_PER_BATCH || size == 0)
    return 0;
  const Tables tables = tables_for(rules);
  CallState state = start_state(cursor);
  const int64_t length = static_cast<int64_t>(size);
  int64_t base = 0;
  for (; base + BLOCK <= length; base += BLOCK) {
    if (in_line_text(cursor, rules))
      base = rules->by_neighbours
                 ? skip_layout_strides<WITH_TABLE, true>(
                       data, base, length, &tables, &state, cursor, rules)
                 : skip_layout_strides<WITH_TABLE, false>(
                       data, base, length, &tables, &state, cursor, rules);
    if (base + BLOCK > length)
      break;
    const unsigned char *block = data + base;
    const TextMasks masks = text_masks<WITH_TABLE>(block, &tables);
    const LayoutBits bits = layout_bits(block);
    const int64_t block_offset = state.start_offset + base;
    const int64_t start_column = base - 1 - state.line_origin;
    const int64_t lines_before = state.line;
    if (layout_block_is_quiet(block_offset, start_column, masks, bits, cursor,
                              rules) &&
        take_text_block<WITH_TABLE>(block, base, length - base, masks, &state,
                                    cursor, rules)) {
      take_quiet_layout_block(block, block_offset, lines_before, start_column,
                              masks, bits, cursor, rules);
      continue;
    }
    take_by_neighbours(data, base, BLOCK, &state, cursor, rules, found);
    if (state.stopped)
      return consumed_by_neighbours(&state, cursor);
  }
  if (base < length) {
    take_by_neighbours(data, base, length - base, &state, cursor, rules, found);
    return consumed_by_neighbours(&state, cursor);
  }
  return finish(&state, cursor, length);
}

ALWAYS_INLINE size_t scan_block_with_table(const unsigned char *data,
                                           size_t size, ScanCursor *cursor,
                                           const ScanRules *rules,
                                           RecordBatch *found) {
  if (layout_rules_on(rules)) {
    if constexpr (HAS_TABLE_LOOKUP) {
      if (!rules->builtin_only)
        return scan_layout_blocks<true>(data, size, cursor, rules, found);
    }
    return scan_layout_blocks<false>(data, size, cursor, rules, found);
  }
  if constexpr (HAS_TABLE_LOOKUP) {
    if (!rules->builtin_only)
      return scan_blocks<true>(data, size, cursor, rules, found);
  }
  return scan_blocks<false>(data, size, cursor, rules, found);
}

// The cursor leaves a call with the bytes just before its offset, for the
// rule of hidden characters to look back at in the next one.
ALWAYS_INLINE size_t scan_block(const unsigned char *data, size_t size,
                                ScanCursor *cursor, const ScanRules *rules,
                                RecordBatch *found) {
  if (!rules->hidden.on)
    return scan_block_with_table(data, size, cursor, rules, found);
  const uint64_t behind = cursor->hidden.behind;
  const size_t consumed =
      scan_block_with_table(data, size, cursor, rules, found);
  cursor->hidden.behind =
      behind_after(behind, data, static_cast<int64_t>(consumed));
  return consumed;
}

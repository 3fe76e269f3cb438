/*
 * Moves files through a ring of slots by three counters, with written <= claimed <= named <=
 * written + size. The writer raises named in add_names; a checker raises claimed in claim_slot and
 * ends with mark_done; the writer takes the head with take_head, writes it with the mutex open and
 * raises written in head_written. Text is charged to held when it is cut or done and given back
 * once written, and that sum sets and clears full, which holds back claims and cuts.
 */
#include "window.h"

#include <utility>

namespace {

// Called after the state has changed, so that writer_wanted sees the change; a writer that is
// busy, or would only sleep again, is not signalled.
void wake_writer(Window *window) {
  if (window->writer_waits && writer_wanted(window))
    window->writer_ready.notify_one();
}

void wake_stalled(Window *window) {
  for (int64_t index = window->written;
       window->stalled > 0 && index < window->claimed; ++index) {
    Slot *slot = slot_of(window, index);
    if (slot->stalled)
      slot->room_ready.notify_one();
  }
}

void wake_claimers(Window *window, int64_t names, bool hand_on) {
  if (window->claimers.wake != nullptr)
    window->claimers.wake(window->claimers.context, names, hand_on);
}

void wake_all_claimers(Window *window) {
  if (window->claimers.wake_all != nullptr)
    window->claimers.wake_all(window->claimers.context);
}

void count_held(Window *window, Slot *slot, size_t bytes) {
  slot->held += bytes;
  window->held += bytes;
  if (window->held >= WINDOW_BYTES)
    window->full = true;
}

// full is set at 16 MiB but cleared only at 14 MiB (16 less an eighth), so the checkers do not
// stop and start with each text written near the bound.
void give_back_held(Window *window, size_t bytes) {
  window->held -= bytes;
  if (!window->full || window->held > WINDOW_BYTES_AGAIN)
    return;
  window->full = false;
  wake_stalled(window);
  wake_claimers(window, window->named - window->claimed, false);
}

// Written pieces go back to their checkers, or to any.
void return_pieces(Window *window, std::vector<ReturnedPiece> *returning) {
  for (ReturnedPiece &back : *returning)
    if (back.checker->spares.size() < OWN_SPARES)
      back.checker->spares.push_back(std::move(back.piece));
    else if (window->spare_pieces.size() < SHARED_SPARES)
      window->spare_pieces.push_back(std::move(back.piece));
  returning->clear();
}

std::string take_spare(Window *window, Checker *checker) {
  std::vector<std::string> *spares =
      !checker->spares.empty() ? &checker->spares : &window->spare_pieces;
  if (spares->empty())
    return {};
  std::string piece = std::move(spares->back());
  spares->pop_back();
  return piece;
}

// The head's pieces wait for the writer, the others for room.
bool room_for_piece(const Window *window, int64_t index, const Slot *slot) {
  // The head is not held to full: held falls only as the head is written, so a head waiting for
  // that room would wait for itself.
  return index == window->written ? slot->pieces.size() < HEAD_PIECES
                                  : !window->full;
}

} // namespace

void open_window(Window *window, int64_t size, Claimers claimers,
                 const std::atomic<bool> *stop_requested) {
  window->size = size;
  window->slots = std::make_unique<Slot[]>(static_cast<size_t>(size));
  window->claimers = claimers;
  window->stop_requested = stop_requested;
}

Slot *slot_of(Window *window, int64_t index) {
  // With 4096 slots, files 5 and 4101 share slot 5; the second may use it only once the first is
  // written.
  return &window->slots[static_cast<size_t>(index % window->size)];
}

bool interrupted(const Window *window) {
  return window->stop_requested != nullptr &&
         window->stop_requested->load(std::memory_order_relaxed);
}

void stop_window(Window *window) {
  window->stopping = true;
  wake_all_claimers(window);
  wake_stalled(window);
  window->writer_ready.notify_all();
}

void add_names(Window *window, int64_t named, bool ended, bool hand_on) {
  const int64_t first = window->named;
  window->named = named;
  if (ended) {
    window->names_ended = true;
    wake_all_claimers(window);
  } else {
    wake_claimers(window, named - first, hand_on);
  }
}

bool writer_wanted(const Window *window) {
  if (window->stopping || window->flush_wanted)
    return true;
  if (window->written == window->named)
    return false;
  const Slot *head =
      &window->slots[static_cast<size_t>(window->written % window->size)];
  if (head->pieces.size() >= HEAD_PIECES / 2)
    return true;
  // A done head alone does not wake the writer while many names are left, so texts gather
  // meanwhile. With 4096 slots it is woken once 2048 or fewer names are unclaimed, in time to read
  // more before the checkers run dry.
  return head->done &&
         (window->names_ended || window->full || window->stalled > 0 ||
          window->named - window->claimed <= window->size / 2);
}

void wait_for_writer_work(Window *window, Lock *lock, Clock::time_point until) {
  window->writer_waits = true;
  window->writer_ready.wait_until(*lock, until,
                                  [window] { return writer_wanted(window); });
  window->writer_waits = false;
}

bool take_head(Window *window, Head *head) {
  // A check that the stop cut short read the flag set before its slot was
  // marked done; once that slot is seen done, the flag reads set here too,
  // so no text of a check cut short goes out.
  if (interrupted(window))
    return false;
  head->from = window->written;
  head->to = head->from;
  // With written at 10 and files 10, 11 and 13 done, to becomes 12: file 13 waits for 12.
  while (head->to < window->named && slot_of(window, head->to)->done)
    ++head->to;
  if (head->to > head->from)
    return true;
  Slot *slot = slot_of(window, head->from);
  if (head->from == window->named || slot->pieces.empty())
    return false;
  head->pieces.swap(slot->pieces);
  return true;
}

void head_written(Window *window, const Head *head, size_t freed,
                  std::vector<ReturnedPiece> *returning) {
  return_pieces(window, returning);
  // When only pieces went out, the file is still being checked and may have cut more meanwhile, so
  // just the freed bytes come off its share.
  if (head->to == head->from)
    slot_of(window, head->from)->held -= freed;
  for (int64_t index = head->from; index < head->to; ++index)
    slot_of(window, index)->held = 0;
  // Moved before the wakes below, since a stalled checker compares its index with written to learn
  // whether it is now the head.
  window->written = head->to;
  // The new head may wait to cut its next piece.
  Slot *next = slot_of(window, head->to);
  if (head->to < window->claimed && next->stalled)
    next->room_ready.notify_one();
  give_back_held(window, freed);
}

void release_text(Checker *checker, std::string *text,
                  std::vector<ReturnedPiece> *returning) {
  const size_t room = text->capacity();
  if (room <= KEPT_CAPACITY) {
    text->clear();
    return;
  }
  if (checker != nullptr && room >= SPILL_SIZE && room <= PIECE_CAPACITY) {
    text->clear();
    returning->push_back({checker, std::move(*text)});
  }
  // Swapping with a new string gives the memory up, where clear would keep the capacity.
  std::string().swap(*text);
}

void release_slot(Slot *slot, std::vector<ReturnedPiece> *returning) {
  for (std::string &piece : slot->pieces)
    release_text(slot->checker, &piece, returning);
  slot->pieces.clear();
  release_text(slot->checker, &slot->text.out, returning);
  release_text(nullptr, &slot->text.err, returning);
  if (slot->name.storage.capacity() > KEPT_CAPACITY)
    std::string().swap(slot->name.storage);
}

bool take_flush_wanted(Window *window) {
  const bool wanted = window->flush_wanted;
  window->flush_wanted = false;
  return wanted;
}

bool claimable(const Window *window) {
  return window->claimed < window->named && !window->full;
}

int64_t claim_slot(Window *window, Checker *checker) {
  const int64_t index = window->claimed++;
  slot_of(window, index)->checker = checker;
  return index;
}

void mark_done(Window *window, int64_t index) {
  Slot *slot = slot_of(window, index);
  slot->done = true;
  // Capacity, not length, is the memory held. A done file is counted even past the bound, so held
  // may exceed 16 MiB.
  count_held(window, slot,
             slot->text.out.capacity() + slot->text.err.capacity());
  wake_writer(window);
}

bool cut_piece(Window *window, int64_t index, std::string *out) {
  Slot *slot = slot_of(window, index);
  Lock lock(window->mutex);
  // The signal handler wakes no condition variable, so a checker that sees the flag here passes
  // the stop on to all waiters.
  if (interrupted(window))
    stop_window(window);
  while (!window->stopping && !room_for_piece(window, index, slot)) {
    const Clock::time_point from = Clock::now();
    slot->stalled = true;
    ++window->stalled;
    // With stalled above 0 a done head is worth writing at once, and writing it is what makes
    // room.
    wake_writer(window);
    slot->room_ready.wait(lock);
    --window->stalled;
    slot->stalled = false;
    slot->clock.stalled_for += Clock::now() - from;
  }
  if (window->stopping) {
    lock.unlock();
    out->clear();
    return false;
  }
  count_held(window, slot, out->capacity());
  slot->clock.cut_at = Clock::now();
  slot->clock.text_bytes += static_cast<int64_t>(out->size());
  slot->pieces.push_back(std::move(*out));
  std::string next = take_spare(window, slot->checker);
  wake_writer(window);
  lock.unlock();
  *out = std::move(next);
  // Done with the mutex open, as a text without a spare has to allocate here.
  out->reserve(PIECE_CAPACITY);
  return true;
}

void want_flush(Window *window) {
  const Lock lock(window->mutex);
  // Stays set until take_flush_wanted reads it, so a request made while the writer is busy is not
  // lost.
  window->flush_wanted = true;
  wake_writer(window);
}

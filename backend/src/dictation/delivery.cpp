/*
 * Fills the callbacks and the record that delivery_roads::deliver works with, then stores what it
 * answers as the last delivered text and in the History row. The delivered text can differ from
 * the final text, so both places use the answer.
 */
#include "dictation/delivery.hpp"

#include "dictation/delivery_roads.hpp"
#include "dictation/dictation_services.hpp"

namespace delivery {

history_row::SaveOutcome deliver_and_save(window_shell::WindowShell& shell, const Delivery& delivery) {
  auto& dictation = dictation_services::of(shell);
  auto state = dictation.state;
  delivery_roads::Cells cells;
  cells.generation = [state] { return state->generation->load(); };
  cells.hold_for_note = [state](std::string text, std::optional<vx::Bytes> wav) {
    state->pending_note->set(dictation_state::PendingNote{std::move(text), std::move(wav)});
  };
  cells.present_note = [&shell](const vx::json& payload) {
    dictation_services::services().present_card(shell, "no-target-result", "note", payload);
  };
  cells.wav_of = [](const std::vector<float>& samples) -> std::optional<vx::Bytes> {
    auto wav = history_row::samples_to_wav_bytes(samples, 16000);
    // A failed conversion becomes "no recording"; the delivery goes on without it.
    if (auto* bytes = std::get_if<vx::Bytes>(&wav)) return std::move(*bytes);
    return std::nullopt;
  };
  delivery_roads::Finished finished;
  finished.has_target = delivery.has_target;
  finished.live = delivery.typed_text;
  finished.live_stopped = delivery.live_stopped;
  finished.live_faults = delivery.live_faults;
  finished.final_text = delivery.final_text;
  // Borrowed, not copied: the samples belong to the caller's Delivery, which outlives the deliver
  // call.
  finished.samples16 = &delivery.samples16;
  finished.vocabulary = delivery.vocabulary;
  finished.patch_in_place = delivery.patch_in_place;
  finished.watch = delivery.watch;
  const std::string delivered = delivery_roads::deliver(shell, finished, cells);
  // Set before the row is saved, so it is kept whatever the save answers.
  state->last_delivered_text->set(delivered);
  return history_row::save_dictation(shell, delivery.raw_text, delivered, delivery.samples16, 16000, delivery.details);
}

}  // namespace delivery

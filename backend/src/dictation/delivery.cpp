#include "dictation/delivery.hpp"

#include "dictation/dictation_services.hpp"

namespace delivery {

history_row::SaveOutcome deliver_and_save(window_shell::WindowShell& shell, const Delivery& delivery) {
  dictation_services::of(shell).state->last_delivered_text->set(delivery.final_text);
  return history_row::save_dictation(shell, delivery.raw_text, delivery.final_text, delivery.samples16, 16000,
                                     delivery.details);
}

}  // namespace delivery

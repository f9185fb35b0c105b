// Writes a whisper model with whisper tiny's dimensions and random weights, in whisper.cpp's file layout, for the
// browser tests (which cannot write the format themselves). Usage: vx_make_random_whisper PATH
#include <cstdio>

#include "support/speech_models.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s PATH\n", argv[0]);
    return 2;
  }
  test_support::write_random_whisper_model(argv[1], test_support::tiny_dims());
  return 0;
}

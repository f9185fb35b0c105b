#pragma once
// A vocabulary of 2,400 made-up words (consonant, vowel, consonant, vowel) for the benchmarks' generated texts:
// each word is rare enough that a search for one finds a few percent of the rows, as in real text.
#include <string>
#include <vector>

namespace bench_words {

inline std::vector<std::string> made_up() {
  const char* onsets[] = {"b", "d", "f", "g", "k", "l", "m", "n", "p", "r", "s", "t", "v", "z", "br", "st"};
  const char* vowels[] = {"a", "e", "i", "o", "u"};
  const char* codas[] = {"n", "r", "l", "s", "m", "t"};
  std::vector<std::string> words;
  for (const char* a : onsets)
    for (const char* v : vowels)
      for (const char* c : codas)
        for (const char* w : vowels) words.push_back(std::string(a) + v + c + w);
  return words;
}

}  // namespace bench_words

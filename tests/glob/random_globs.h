// Random patterns and names for the glob tests that compare the glob
// library with a real reader (git, the EditorConfig library).
#pragma once

#include <random>
#include <string>
#include <vector>

inline std::string random_text(std::mt19937 *random,
                               const std::string &alphabet, size_t shortest,
                               size_t longest) {
  std::uniform_int_distribution<size_t> length(shortest, longest);
  std::uniform_int_distribution<size_t> pick(0, alphabet.size() - 1);
  std::string text(length(*random), ' ');
  for (char &c : text)
    c = alphabet[pick(*random)];
  return text;
}

// `names`, then random ones up to `count`: one to three components of one
// to three characters of `alphabet`, joined with "/".
inline std::vector<std::string>
with_random_names(std::vector<std::string> names, size_t count, unsigned seed,
                  const std::string &alphabet) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> components(1, 3);
  while (names.size() < count) {
    std::string name;
    for (int i = components(random); i > 0; --i)
      name += (name.empty() ? "" : "/") + random_text(&random, alphabet, 1, 3);
    names.push_back(name);
  }
  return names;
}

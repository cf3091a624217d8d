// Build-time helper: turns a data file into a C++ source that defines the
// built-in dictionary block, so that replacing data/dictionary.dic is all it
// takes to change the dictionary the program carries.
//
//   nuvok_embed INPUT OUTPUT.cpp
#include <cstdio>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s input output.cpp\n", argv[0]);
    return 1;
  }
  std::FILE* in = std::fopen(argv[1], "rb");
  if (!in) {
    std::perror(argv[1]);
    return 1;
  }
  std::vector<unsigned char> bytes;
  for (int c; (c = std::fgetc(in)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(in);

  std::FILE* out = std::fopen(argv[2], "wb");
  if (!out) {
    std::perror(argv[2]);
    return 1;
  }
  std::fprintf(out,
               "// Generated from the dictionary file in data/; do not edit.\n"
               "#include \"data/builtin_dictionary.h\"\n"
               "namespace nuvok {\n"
               "const unsigned char builtinDictionary[] = {\n");
  for (size_t i = 0; i < bytes.size(); ++i) {
    std::fprintf(out, "%u,", bytes[i]);
    if (i % 24 == 23) std::fputc('\n', out);
  }
  // A trailing zero keeps the array non-empty; it is not counted in the size.
  std::fprintf(out, "0};\nconst size_t builtinDictionarySize = %zu;\n}  // namespace nuvok\n", bytes.size());
  if (std::fclose(out) != 0) {
    std::perror(argv[2]);
    return 1;
  }
  return 0;
}

#pragma once

// The whole conversion of one configuration text: reading, translating and
// printing. Large texts are read in pieces and their blocks translated on
// several threads, with the same result as one thread would give.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.hpp"
#include "kdl/kdl.hpp"
#include "translate/frame.hpp"
#include "translate/model.hpp"
#include "translate/random.hpp"

namespace kdl2vessun {

// What the conversion writes.
struct Conversion {
  // The output file, cut into parts: written one after the other, without
  // anything between them.
  std::vector<std::string> parts;
  Messages messages;

  // The parts joined.
  std::string text() const;
};

struct ConversionError {
  enum class Stage {
    // The input is no readable KDL.
    Reading,
    // The translation ended with an error.
    Translating,
  };
  Stage stage = Stage::Reading;
  std::string message;
};

using ConversionResult = common::Result<Conversion, ConversionError>;

// Texts from this size on are converted in parallel: below it, starting
// threads costs more than they save.
inline constexpr std::size_t kParallelThreshold = 512 * 1024;

// The size of a piece the road in pieces reads: the nodes of one piece per
// worker are what is held at once.
inline constexpr std::size_t kPieceBytes = 128 * 1024;
// The same for a lone worker, whose wave is one piece: the tree of a smaller
// one, and the statements made of it, stay in the processor's own cache.
inline constexpr std::size_t kLonePieceBytes = 32 * 1024;

struct ConversionOptions {
  // False in the fuzz target: an include then adds nothing and reads no file.
  bool includes_enabled = true;
  // Nodes that may be translated, snippet expansions included.
  std::size_t node_budget = kNodeBudget;
  std::size_t parallel_threshold = kParallelThreshold;
  // Pieces the text is read in; 0 for one per kPieceBytes (kLonePieceBytes
  // with one worker).
  std::size_t pieces = 0;
  // Threads, the calling one included; 0 for available_workers().
  std::size_t workers = 0;
};

// The conversion of `text`, read from the file at `path` (which an include
// leading back to it is a cycle of), as one thread does it: the text read
// whole, then each top-level node translated and printed in turn.
// Of the options, only includes_enabled and node_budget count here.
ConversionResult convert_sequentially(std::string_view text, const std::string& path,
                                      Random& random, const ConversionOptions& options = {});

// convert_sequentially() of a document already read: the one walk over the
// top level, fed the whole document, and the translation of each block on
// the calling thread.
ConversionResult convert_nodes(std::vector<kdl::Node> nodes, const std::string& path,
                               Random& random, const ConversionOptions& options = {});

// The same conversion; from options.parallel_threshold on, the text is read in
// pieces on several threads, a wave of one piece per thread at a time, the
// top level walked in order (snippets, includes, top-level uses), and the
// blocks met translated and printed on several threads before the next wave
// is read. Output, messages and errors are those of
// convert_sequentially(), but for the generated names, which are drawn from
// `random` in another order.
ConversionResult convert(std::string_view text, const std::string& path, Random& random,
                         const ConversionOptions& options = {});

// convert() of the file at `path`, which large files read on the workers
// that then convert it. A file that cannot be read is a Reading error with
// the system's reason.
ConversionResult convert_file(const std::string& path, Random& random,
                              const ConversionOptions& options = {});

}  // namespace kdl2vessun

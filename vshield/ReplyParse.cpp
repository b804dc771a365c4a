#include "vshield/ReplyParse.h"

#include <cstdlib>
#include <string_view>

namespace Ombrix {

namespace {

// pugixml takes its memory through one process-wide pair of functions; the budget is the calling
// thread's, so parses on other threads (and pugixml users outside a parse) are not limited.
struct TreeBudget {
  bool active = false;
  bool exceeded = false;
  std::size_t used = 0;
  std::size_t limit = 0;
};
thread_local TreeBudget budget;

void* allocateTree(std::size_t size) {
  if (budget.active) {
    if (size > budget.limit - budget.used) {
      budget.exceeded = true;
      return nullptr;  // pugixml stops the parse with status_out_of_memory
    }
    budget.used += size;
  }
  return std::malloc(size);
}

void freeTree(void* p) { std::free(p); }

// Installed when the library is loaded, before any thread parses: both pairs use malloc and
// free, so memory taken before stays compatible.
const bool installed = [] {
  pugi::set_memory_management_functions(&allocateTree, &freeTree);
  return true;
}();

// Ends the budget also when the parse throws (std::bad_alloc from a conversion).
struct BudgetScope {
  explicit BudgetScope(std::size_t limit) { budget = TreeBudget{true, false, 0, limit}; }
  ~BudgetScope() { budget.active = false; }
};

}  // namespace

ReplyParse parseReply(pugi::xml_document& doc, char* data, std::size_t size, std::size_t treeLimit) {
  (void)installed;
  pugi::xml_parse_result parsed;
  bool exceeded = false;
  {
    BudgetScope scope(treeLimit);
    parsed = doc.load_buffer_inplace(data, size, kReplyParseOptions, pugi::encoding_auto);
    exceeded = budget.exceeded;
  }
  if (parsed.status == pugi::status_ok) return {true, {}};
  doc.reset();
  if (exceeded) {
    return {false, "reply too dense: its parsed tree would take more than " + std::to_string(treeLimit) +
                       " bytes for " + std::to_string(size) + " bytes of XML"};
  }
  return {false, std::string("not well-formed XML: ") + parsed.description() + " at byte " +
                     std::to_string(parsed.offset)};
}

std::string objectCountRefusal(std::size_t objects, std::size_t sizeLimit) {
  const std::size_t most = sizeLimit / kReplyBytesPerObject;
  if (objects <= most) return {};
  return "reply too dense: it lists " + std::to_string(objects) + " objects, more than the " + std::to_string(most) +
         " a reply within the size limit holds";
}

}  // namespace Ombrix

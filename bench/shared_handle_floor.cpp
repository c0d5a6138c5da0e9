/*
 * A function that returns one stored word and nothing more.
 */
#include "shared_handle_floor.h"

namespace benchfloor {
namespace {

uint32_t word = 1;

}  // namespace

uint32_t handleWord() { return word; }

}  // namespace benchfloor

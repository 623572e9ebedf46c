#pragma once
// A module opened after start-up (each Python extension module, and the C++ runtime and the
// logger's library that come in with the first one) gets its block of thread-local storage in a
// thread from the C library on that thread's first touch of it, and the library ends the
// process when memory is short just then. A load touches such blocks deep inside, where memory
// may have run out: the C++ runtime's on its first throw, the logger's on its first line.

namespace Mivra::Internal {

// Makes, in the calling thread, every thread-local block a load may touch: this module's own
// (one block holds all of a module's thread-locals: the runtime's type-name cache, the parser's
// arena pointer), the C++ runtime's exception globals and the logger's thread id. Every API
// entry point that loads or parses calls it first; cheap once the blocks exist.
void prepareThreadForLoad();

}  // namespace Mivra::Internal

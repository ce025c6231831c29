#pragma once

namespace kalvoran {

// Keeps memory the program frees for its next use instead of handing it back to the system at
// once. A live view takes and frees the same few megabytes of socket tables every look; handed
// back each time, every look pays again for the system to clear those pages and map them in.
void KeepFreedMemoryForTheNextLook();

}  // namespace kalvoran

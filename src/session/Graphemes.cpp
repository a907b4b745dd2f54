// Left empty while the session's build still lists it; the one
// implementation is foundation/Graphemes.cpp.

// The library that owns a precompiled header; nothing uses its code.

#pragma once

#include <QString>

// Our libraries that are mapped only when first needed (the window, its web
// views, the keyring) sit beside the library that loads them: in the
// installed tree, the build tree and under a test alike. Modules are never
// unloaded, as the toolkits they map cannot be.
class SiblingModule
{
public:
    // `anchor` is the address of a function in the loading library;
    // `mode` takes dlopen's flags.
    SiblingModule(const void* anchor, const char* fileName, int mode);

    bool loaded() const { return m_handle != nullptr; }
    // Why the module could not be mapped, as the loader said it.
    const QString& error() const { return m_error; }

    // The entry point of that name, or null.
    template <typename Function> Function entry(const char* name) const
    {
        return reinterpret_cast<Function>(symbol(name));
    }
    // What the entry point of that name returns when it hands out a table
    // of the module's functions; null when there is no such entry.
    template <typename Table> const Table* table(const char* name) const
    {
        const auto hand = entry<const Table* (*)()>(name);
        return hand ? hand() : nullptr;
    }

private:
    void* symbol(const char* name) const;

    void* m_handle = nullptr;
    QString m_error;
};

#pragma once

#include <QString>

// A chat-driven setup run of the agent on the engine's setup files.
class ProjectSetupRun
{
public:
    // Whether a chat message asks for project setup (a command or an English
    // or Russian phrase at the start of the message).
    static bool requested(const QString& text);
};

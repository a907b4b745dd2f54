/*
 * Turns the engine's JSON answers into plain records. A preview's answer and the entries of the
 * state's setup map pass through one helper, so both are read by the same rules: a status is
 * required, an error and a digest may be absent.
 */
#include "setup/SetupState.h"

#include "foundation/JsonReader.h"

namespace {

SetupState::Setup setupOf(const JsonReader& object)
{
    return {object.string(u"status"), object.optionalString(u"error"), object.optionalString(u"digest")};
}

} // namespace

SetupState::Setup SetupState::Setup::decode(const QByteArray& json)
{
    return setupOf(JsonReader::parse(json));
}

SetupState SetupState::decode(const QByteArray& json)
{
    const JsonReader record = JsonReader::parse(json);
    SetupState state;
    if (const auto project = record.optionalObject(u"project"))
        state.project = SettingsProject::decode(*project);
    const JsonReader setup = record.object(u"setup");
    // The keys are engine names, so the map is walked rather than asked for fixed fields; one
    // entry that is no object refuses the whole state.
    for (auto it = setup.json().constBegin(); it != setup.json().constEnd(); ++it) {
        if (!it.value().isObject())
            JsonReader::malformed(u"setup");
        state.setup.insert(it.key(), setupOf(JsonReader::of(it.value())));
    }
    state.csrf_token = record.string(u"csrf_token");
    return state;
}

SetupFile SetupFile::decode(const QByteArray& json)
{
    const JsonReader record = JsonReader::parse(json);
    return {record.string(u"path"), record.string(u"text"), record.string(u"sha256")};
}

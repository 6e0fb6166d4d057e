/*
 * Builds the status tables of the 3-wire lots from one shared layout. Both tables use the same
 * waiting, success, mismatch, failure and stop texts and the same colours. They differ only in the
 * busy text, which serves both Programming and Transferring, and in the duplicate text.
 */
#include "core/prog3w/Lots3w.h"

namespace {

LotStatusTable Table(const QString& busy, const QString& duplicate)
{
    // Value-initialised, so any table entry not set below keeps an empty text and a default
    // colour.
    LotStatusTable t{};
    const auto set = [&t](LotStatus s, const QString& text, LotColour c) { t[static_cast<size_t>(s)] = {text, c}; };
    set(LotStatus::WaitDriver, QStringLiteral("Wait Driver Connect"), LotColour::Green);
    set(LotStatus::Programming, busy, LotColour::Green);
    set(LotStatus::Transferring, busy, LotColour::Green);
    set(LotStatus::Success, QStringLiteral("Program Success And Remove"), LotColour::Blue);
    set(LotStatus::ModelMismatch, QStringLiteral("Driver model mismatch"), LotColour::Red);
    set(LotStatus::Duplicate, duplicate, LotColour::Red);
    set(LotStatus::Failure, QStringLiteral("Program Failure!"), LotColour::Red);
    set(LotStatus::Stopped, QStringLiteral("Program Stop!"), LotColour::Red);
    return t;
}

}  // namespace

LotStatusTable LotProgrammingStatusTable3w()
{
    return Table(QStringLiteral("Start Programming"), QStringLiteral("Duplicate configuration"));
}

LotStatusTable LotIspStatusTable3w()
{
    return Table(QStringLiteral("ISP Programming..."), QStringLiteral("Duplicate ISP"));
}

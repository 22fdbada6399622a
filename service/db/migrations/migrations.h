#pragma once

#include <QStringList>

#include <functional>

namespace kovra::service {

class Database;

// One numbered step of the schema: its statements, run in order, and what to
// do to the data afterwards, in the same transaction. Each step lives in a
// file of its own named after its number; a step that has been released is
// never edited, a change of the schema is a new step.
struct Migration
{
    QStringList statements;
    std::function<void(Database &)> after;
};

const Migration &migration0001(); // accounts, sessions, objects, members, catalogue, stock
const Migration &migration0002(); // look-alike keys of object names
const Migration &migration0003(); // what the catalogue's writes need
const Migration &migration0004(); // performers and delivery jobs
const Migration &migration0005(); // buyers' carts and their lines
const Migration &migration0006(); // the marketplace's full-text index
const Migration &migration0007(); // pricing rules and answers kept for repeated writes
const Migration &migration0008(); // spreadsheet imports awaiting confirmation
const Migration &migration0009(); // uploaded media and what they are attached to
const Migration &migration0010(); // the feed: posts, what accounts do with them, comments, preferences
const Migration &migration0011(); // writing posts: their lists by object and creation, views by moment

} // namespace kovra::service

#pragma once
// Copies whole documents (or clipboard data) between filers: text to text,
// text to binary and back, with the text form indented two blanks a level
// as the savers write it. The copy checks the block structure as it goes, so
// it doubles as the check of a received plan before it is loaded.

class TVektFiler;
class TVektBinaryData;

// Reads one document from In (either form; "vektbinary" switches) and writes
// it to Out in Out's current form. Raises EReadError for a document that does
// not start with "document" or "clipboard" ("Data format error"), ends
// before its last "end", or has data after it.
void CopyVektDocument(TVektFiler& in, TVektFiler& out);

// Copies the records of a binary stream one by one, values with their types,
// so that a stream written by this codec copies byte for byte. In reads from
// the start of the binary data (after its magic line); Out writes. Records
// from 4096 on are dropped. Ends with Out's end record.
void CopyVektRecords(TVektBinaryData& in, TVektBinaryData& out);

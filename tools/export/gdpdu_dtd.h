// The description standard's document type, shipped beside index.xml so
// that any validating reader can check the description offline.
#pragma once

namespace tavo3::exporter {

// Holds the document type as text compiled into the program, so the export needs no separate file
// at run time. writeGdpdu uses this name twice, in the DOCTYPE line of index.xml and for the file
// it writes beside it. Both must stay the same, or a reader would not find the definition.
inline constexpr const char* kGdpduDtdName = "gdpdu-01-08-2002.dtd";

// The XML declaration has to start right after the opening parenthesis, because XML allows nothing
// before it, not even a line break. Element order in these rules is binding: describeTable writes
// URL, Name, Description, Validity, UTF8, the two symbols, SkipNumBytes and VariableLength in just
// this sequence, with key columns before other columns and foreign keys last. Change both
// together, or index.xml no longer validates.
inline constexpr const char* kGdpduDtd = R"(<?xml version="1.0" encoding="UTF-8"?>
<!-- Beschreibungsstandard fuer die Datentraegerueberlassung (index.xml) -->
<!ELEMENT DataSet (Version, DataSupplier?, Command*, Media+, Command*)>
<!ELEMENT Version (#PCDATA)>
<!ELEMENT DataSupplier (Name, Location, Comment)>
<!ELEMENT Location (#PCDATA)>
<!ELEMENT Comment (#PCDATA)>
<!ELEMENT Command (#PCDATA)>
<!ELEMENT Media (Name, Command*, Table+, Command*)>
<!ELEMENT Table (URL, Name?, Description?, Validity?,
                 (ANSI | Macintosh | OEM | UTF16 | UTF7 | UTF8)?,
                 (DecimalSymbol, DigitGroupingSymbol)?,
                 SkipNumBytes?, Range?, Epoch?,
                 (VariableLength | FixedLength))>
<!ELEMENT URL (#PCDATA)>
<!ELEMENT Name (#PCDATA)>
<!ELEMENT Description (#PCDATA)>
<!ELEMENT Validity (Range, Format?)>
<!ELEMENT Range (From, (To | Length)?)>
<!ELEMENT From (#PCDATA)>
<!ELEMENT To (#PCDATA)>
<!ELEMENT Length (#PCDATA)>
<!ELEMENT Format (#PCDATA)>
<!ELEMENT ANSI EMPTY>
<!ELEMENT Macintosh EMPTY>
<!ELEMENT OEM EMPTY>
<!ELEMENT UTF16 EMPTY>
<!ELEMENT UTF7 EMPTY>
<!ELEMENT UTF8 EMPTY>
<!ELEMENT DecimalSymbol (#PCDATA)>
<!ELEMENT DigitGroupingSymbol (#PCDATA)>
<!ELEMENT SkipNumBytes (#PCDATA)>
<!ELEMENT Epoch (#PCDATA)>
<!ELEMENT VariableLength (ColumnDelimiter?, RecordDelimiter?, TextEncapsulator?,
                          ((VariablePrimaryKey+, VariableColumn*) | VariableColumn+),
                          ForeignKey*)>
<!-- Fixed-length tables are not written by this exporter. -->
<!ELEMENT FixedLength ANY>
<!ELEMENT ColumnDelimiter (#PCDATA)>
<!ELEMENT RecordDelimiter (#PCDATA)>
<!ELEMENT TextEncapsulator (#PCDATA)>
<!ELEMENT VariablePrimaryKey (Name, Description?, (Numeric | (AlphaNumeric, MaxLength?) | Date),
                              Map*)>
<!ELEMENT VariableColumn (Name, Description?, (Numeric | (AlphaNumeric, MaxLength?) | Date),
                          Map*)>
<!ELEMENT Numeric (ImpliedAccuracy | Accuracy)?>
<!ELEMENT ImpliedAccuracy (#PCDATA)>
<!ELEMENT Accuracy (#PCDATA)>
<!ELEMENT AlphaNumeric EMPTY>
<!ELEMENT MaxLength (#PCDATA)>
<!ELEMENT Date (Format?)>
<!ELEMENT ForeignKey (Name+, References)>
<!ELEMENT References (#PCDATA)>
<!ELEMENT Map (Description?, From, To)>
)";

}  // namespace tavo3::exporter

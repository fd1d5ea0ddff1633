// The console's tip texts, by tip number. A page may add its own
// (the upload form of the new-report wizard sets tip 3000).
var tipsTable = new Array();
tipsTable[7] = "Save the changes on this page";
tipsTable[8] = "Undo the changes made since the page was shown";
tipsTable[17] = "Save the rights as they are set here";
tipsTable[18] = "Undo the changes to the rights";
tipsTable[25] = "A picture of the report";
tipsTable[26] = "Open the report in a new window";
tipsTable[27] = "Show the report's instances";
tipsTable[36] = "Add principals to the list or remove them";
tipsTable[223] = "Read the list again";
tipsTable[321] = "Show the rights that a user or group holds";

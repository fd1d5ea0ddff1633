<?xml version="1.0" encoding="UTF-8"?>
<!--
  The body of the rename form. Input: <ObjectParams Name="current title" Lang="en"/>.
  The page around it supplies the form nameForm, doScript() (adds the new name
  to the form's action) and cancel().
  Written as XML so that every "<" of the title comes out as "&lt;", in text
  and in attribute values alike; the controls are void elements, which read
  the same as HTML. Braces in attribute values are doubled (attribute value templates).
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" indent="no"/>

  <xsl:template match="/">
    <xsl:apply-templates select="ObjectParams"/>
  </xsl:template>

  <xsl:template match="ObjectParams">
    <div lang="{@Lang}">
      <label for="newName">Name: </label>
      <input type="text" name="newName" id="newName" size="40" value="{@Name}"
             onkeydown="if(event.keyCode==13){{doScript();nameForm.submit();return false;}}"/>
      <br/>
      <input type="button" name="ok" value="OK" onclick="doScript();nameForm.submit();"/>
      <xsl:text> </xsl:text>
      <input type="button" name="cancelButton" value="Cancel" onclick="cancel();"/>
    </div>
  </xsl:template>
</xsl:stylesheet>

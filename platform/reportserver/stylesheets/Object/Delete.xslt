<?xml version="1.0" encoding="UTF-8"?>
<!--
  The body of the delete confirmation. Input: <ObjectParams Name="title" Lang="en"/>.
  The page around it supplies the form (posting the deletion) and cancel().
  Written as XML so that every "<" of the title comes out as "&lt;".
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:output method="xml" omit-xml-declaration="yes" indent="no"/>

  <xsl:template match="/">
    <xsl:apply-templates select="ObjectParams"/>
  </xsl:template>

  <xsl:template match="ObjectParams">
    <div lang="{@Lang}">
      <p>Are you sure you want to delete "<b><xsl:value-of select="@Name"/></b>"?</p>
      <input type="submit" name="ok" value="OK"/>
      <xsl:text> </xsl:text>
      <input type="button" name="cancelButton" value="Cancel" onclick="cancel();"/>
    </div>
  </xsl:template>
</xsl:stylesheet>

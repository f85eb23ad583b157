package Quorix::Template::Plugin::VarCache;
use strict;
use warnings;
use base 'Template::Plugin';
use QuorixReference;
sub new { qVC->new }
1;

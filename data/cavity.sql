-- CavityDatabase.db as shipped: every camera slot with the default cavity names.
create table CavityName_table(Camera varchar(32) primary key,CavityName varchar(32));
insert into CavityName_table values('Camera0','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into CavityName_table values('Camera1','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into CavityName_table values('Camera2','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into CavityName_table values('Camera3','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into CavityName_table values('Camera4','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into CavityName_table values('Camera5','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into CavityName_table values('Camera6','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into CavityName_table values('Camera7','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
create table TempSave_table(Camera varchar(32) primary key,CavityName varchar(32));
insert into TempSave_table values('Camera0','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into TempSave_table values('Camera1','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into TempSave_table values('Camera2','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into TempSave_table values('Camera3','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into TempSave_table values('Camera4','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into TempSave_table values('Camera5','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into TempSave_table values('Camera6','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
insert into TempSave_table values('Camera7','模腔1 模腔2 模腔3 模腔4 模腔5 模腔6 模腔7 模腔8 模腔9 模腔10 模腔11 模腔12 模腔13 模腔14 模腔15 模腔16');
